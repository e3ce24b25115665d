#include "screen/fields.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/error_prompts.h"
#include "screen/keybars.h"
#include "screen/screen.h"

void setSavedMessagePicker(int (*pick)(char* insertionPoint, int room)) { screenState.pickSavedMessage = pick; }

bool textAreaFull() { return screenState.cursorRow >= 20 && screenState.cursorCol > 77; }

void echoFieldChar(char ch)
{
    const int row = screenState.cursorRow, col = screenState.cursorCol;
    if (col > 77)
        gotoRowCol(row + 1, 2);
    else if (col < 2)
        gotoRowCol(row, 2);
    putChar(ch, screenAttribute(), true);
}

int readKey()
{
    const uint8_t first = readKeyByte();
    if (first != key::extended) return first;
    return extendedKey(readKeyByte());
}

int readCommandKey()
{
    for (;;) {
        const int k = readKey();
        if (k >= 0x100) return k - 0x100;
        beep();
    }
}

namespace {

// A character typed into the field; a multi-line text takes it only where its
// area has room.
void typeFieldChar(char ch, char*& point, bool multiLine)
{
    if (multiLine && textAreaFull()) {
        beep();
        return;
    }
    *point++ = ch;
    echoFieldChar(ch);
}

// Enter in a multi-line text: a line end, where a row is left for it.
void typeLineEnd(char*& point)
{
    if (screenState.cursorRow >= 20 || screenState.cursorCol <= 2) {
        beep();
        return;
    }
    *point++ = '\n';
    putChar('\n', screenAttribute(), true);
}

// Backspace: the last character goes; at the field's start, a beep.
void eraseBefore(const char* buffer, char*& point)
{
    if (point > buffer)
        eraseLastChar(--point);
    else
        beep();
}

}  // namespace

int editField(char* buffer, int maxLength, char terminator)
{
    char* point = buffer;
    char* const end = buffer + maxLength;
    const bool multiLine = terminator == key::ctrlZ;
    for (;;) {
        const uint8_t ch = readKeyByte();
        if (point >= end && ch != key::backspace) beep();
        if (ch == static_cast<uint8_t>(terminator)) {
            *point = '\0';
            return 1;
        }
        if (ch == key::esc) {
            *point = '\0';
            buffer[0] = static_cast<char>(0xFF);
            return -1;
        }
        if (point >= end && ch != key::backspace) continue;
        if (isFieldChar(ch)) {
            typeFieldChar(static_cast<char>(ch), point, multiLine);
        } else if (multiLine && ch == key::enter) {
            typeLineEnd(point);
        } else if (ch == key::backspace) {
            eraseBefore(buffer, point);
        } else if (ch == key::extended) {
            const uint8_t code = readKeyByte();
            if (code == scan::f1) {
                // The picker's list covers the header, and the editor goes on
                // after it: the clock stays held until the memo's command loop
                // resumes it.
                holdClockStill();
                if (screenState.pickerEnabled && screenState.pickSavedMessage)
                    point += screenState.pickSavedMessage(point, static_cast<int>(end - point));
                else
                    beep();
            } else {
                beep();
            }
        } else {
            beep();
        }
    }
}

void eraseLastChar(char* p)
{
    *p = '\0';
    const bool wentUp = screenState.cursorCol <= 2;
    if (wentUp)
        gotoRowCol(screenState.cursorRow - 1, 77);
    else
        gotoRowCol(screenState.cursorRow, screenState.cursorCol - 1);
    putChar(' ', screenAttribute(), false);
    if (!wentUp) return;
    cursorOff();
    for (;;) {
        const uint8_t under = static_cast<uint8_t>(readScreenChar());
        const bool blankOrControl = (under <= 0x20 || under >= 0x80) && under != '\r';
        if (!blankOrControl || screenState.cursorCol <= 2) break;
        gotoRowCol(screenState.cursorRow, screenState.cursorCol - 1);
    }
    if (screenState.cursorCol != 77) gotoRowCol(screenState.cursorRow, screenState.cursorCol + 1);
    cursorOn();
}

int readPhoneNumber(char* buffer)
{
    int stored = 0;
    int shown = 0;
    for (;;) {
        int k = readKey();
        if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z')) {
            const char digit = keypadDigit(static_cast<char>(k));
            if (!digit) {
                beep();
                continue;
            }
            k = static_cast<unsigned char>(digit);
        }
        if (k >= '0' && k <= '9') {
            buffer[stored++] = static_cast<char>(k);
            putChar(static_cast<char>(k), screenAttribute(), true);
            ++shown;
            if (stored == 15) break;
        } else if (k == '-') {
            putChar('-', screenAttribute(), true);
            ++shown;
        } else if (k == key::esc) {
            return -1;
        } else if (k == key::enter || k == extendedKey(scan::up) || k == extendedKey(scan::down) ||
                   k == extendedKey(scan::left) || k == extendedKey(scan::right)) {
            break;
        } else if (k == key::backspace && shown > 0) {
            cursorOff();
            gotoRowCol(screenState.cursorRow, screenState.cursorCol - 1);
            if (readScreenChar() == '-') {
                putChar(' ', screenAttribute(), false);
            } else {
                gotoRowCol(screenState.cursorRow, screenState.cursorCol + 1);
                eraseLastChar(&buffer[--stored]);
            }
            cursorOn();
            --shown;
        } else {
            beep();
        }
    }
    buffer[stored] = '\0';
    return validPhoneDigits(buffer);
}

char keypadDigit(char letter)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPRSTUVWXY";
    const char up = upcaseChar(letter);
    const char* at = up ? std::strchr(alphabet, up) : nullptr;
    if (!at) return 0;
    return static_cast<char>('0' + (static_cast<int>(at - alphabet) + 6) / 3);
}

int validPhoneDigits(const char* number)
{
    const int digits = countDigits(number);
    if (digits == 7) return 1;
    if ((digits == 8 || digits == 11) && number[0] == '1') return 1;
    return 0;
}

int askYesNo(const char* question)
{
    showStatus(question, 24, 0, screenAttribute());
    const int k = readKey();
    return isYesKey(k);
}

int askAbort()
{
    saveCursorPosition();
    showStatus("Do you wish to abort? (Y or N)", 24, 0, screenAttribute());
    gotoRowCol(24, 30);
    cursorOn();
    const int k = readKey();
    cursorOff();
    restoreCursorPosition();
    clearStatusLine();
    return isYesKey(k);
}

void reportWriteFailure(int error)
{
    beep();
    reportDosError(1, error);
    restoreCursorPosition();
}
