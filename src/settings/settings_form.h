// Shared by the settings form's loop and its field editors: the field table,
// the value area of the current field, and the helpers every editor uses.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen.h"

struct SettingsField {
    const char* label;
    int width;                   // cells highlighted, less one
    std::string (*valueText)();  // the value as the form shows it
    void (*edit)();              // reads the pushed-back key first
};

constexpr int settingsFieldCount = 30;
constexpr int fieldsPerColumn = 15;
constexpr int exitFieldIndex = 29;

const SettingsField& settingsField(int index);
int settingsFieldRow(int index);
int settingsFieldColumn(int index);

// Step keys: the codes 73h (down) and 74h (up), as an ordinary byte (the
// letters "s" and "t", or a pushed-back scan code) or as an extended key.
// Returns -1 for down, +1 for up, 0 for any other key.
int stepDirection(int key);

// The current field's value area: cleared with 19 blanks (characters only,
// so the highlight stays), then written.
void blankCurrentValue();
void showValueText(const std::string& text);
void showCurrentValue();
void highlightCurrentField();

// The current date and time in their value areas, at once; the clock's tick
// keeps them current from then on.
void showFormClock();

// The whole screen in the new screenAttribute, the highlight painted again.
void recolourScreen();

// The typed entry at the current field: the value area blanked, the typed
// text shown in the blinking attribute; 1 when Enter ended it, -1 for Esc.
int fieldEntry(char* text, int maxLength);

// A line entry with its own prompt on the status line, typed in attr.
int lineEntry(const char* prompt, char* text, int maxLength, TextAttribute attr);

// The decimal value of a typed text; 0 when the text does not begin with a
// number. It stops growing at a million, beyond every setting's range, so a
// long number never wraps round into a range.
long decimalValue(const char* text);

// Refuses an entry: the message on the status line and a beep.
void refuseEntry(const char* message);

// Keeps another attribute in force for the output of a scope.
class AttributeOverride {
public:
    explicit AttributeOverride(TextAttribute attr);
    ~AttributeOverride();
    AttributeOverride(const AttributeOverride&) = delete;
    AttributeOverride& operator=(const AttributeOverride&) = delete;

private:
    TextAttribute kept;
};

// The editors of the date and time fields: the program's clock.
void editDosDate();
void editDosTime();

// The field table's editors and value texts, defined with the editors.
void editBaudRate();
void editDataBits();
void editStopBits();
void editParity();
void editCommPort();
void editHostPhone();
void editForeground();
void editIntensity();
void editSnowCheck();
void editLogEnabled();
void editLoggedDrive();
void editModemInitString();
void editScreenBlank();
void editBusyRetries();
void editDialSpeed();
void editSpeakerVolume();
void editWaitForCarrier();
void editRedialTimeout();
void editPhoneType();
void editBackground();
void editBlink();
void editAlarmTime();
void editDateFormat();
void editTimeFormat();
void editPrinterPort();
void editDataDirectory();
void editLogDevice();
void editExit();

std::string speakerVolumeText();
std::string dateFormatText();
std::string timeFormatText();
