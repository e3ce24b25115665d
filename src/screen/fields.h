// Typed input: the line editor behind every text field, the keypad-style entry
// of pager numbers and the yes/no questions on the status line. They echo at
// the logical cursor, which the caller places on the field first.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The picker of saved messages (screenState.pickSavedMessage), set once at
// start-up: it inserts at the given point within the room left and returns
// the number of characters it inserted.
void setSavedMessagePicker(int (*pick)(char* insertionPoint, int room));

// Offers the picker to F1 in the fields edited for its time (the memo's text).
class SavedMessagesOffered {
public:
    SavedMessagesOffered() : flag(screenState.pickerEnabled, true, false) {}

private:
    ScopedFlag<bool> flag;
};

// The characters a field takes: blank to "z" (and the line break of the
// multi-line mode, which is not typed as a character).
constexpr bool isFieldChar(uint8_t ch) { return ch >= ' ' && ch <= 'z'; }

int editField(char* buffer, int maxLength, char terminator);
// Echoes a character of a field at the logical cursor, wrapping from column
// 77 to column 2 of the next row.
void echoFieldChar(char ch);
// The text of the multi-line mode ends at row 20, column 77: a character
// that would wrap below it would land on the frame and the key bar.
bool textAreaFull();
void eraseLastChar(char* p);
int readPhoneNumber(char* buffer);
char keypadDigit(char letter);
int validPhoneDigits(const char* number);
int askAbort();

// The answer rule of every yes/no question: "y" or "Y" is yes, any other key no.
constexpr bool isYesKey(int k) { return k == 'y' || k == 'Y'; }

// Any yes/no question: the text stands on the status line and one key is read
// without echo; "y" or "Y" is yes.
int askYesNo(const char* question);

// Reports that a file could not be written, given the failed call's errno:
// the file error report with a beep, waiting for a key so that the operator
// has read it before the next prompt replaces it.
void reportWriteFailure(int error);

// Reads one key and returns it, reading the scan code of an extended key too
// (returned as 0x100 + scan code).
int readKey();
// Reads keys until an extended one (a function or cursor key) is struck,
// beeping at each other key, and returns its scan code: a menu's command.
int readCommandKey();

constexpr int extendedKey(uint8_t scanCode) { return 0x100 + scanCode; }
