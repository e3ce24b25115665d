/*
 * Shows the settings record as a form of fields, lets the user change them by key, and on leaving
 * applies and stores the result. The table ties a field's label and width to the function that
 * renders its value and the one that edits it. A key either moves settingsForm.currentField or is
 * pushed back for the current field's editor to read. The editors draw through the helpers here,
 * which find their place on the screen from that same shared position, so it must be right before
 * an editor runs. The loop runs until requestSettingsExit sets the flag.
 */
#include "settings/settings_screen.h"

#include <cerrno>

#include "comm/modem.h"
#include "comm/serial_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings_record.h"
#include "common/text.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "settings/settings_file.h"
#include "settings/settings_form.h"

SettingsFormRecord settingsForm;

namespace {

constexpr const char* blanks19 = "                   ";

std::string number(int16_t value) { return std::to_string(value); }
std::string yesNo(int value) { return value ? "Yes" : "No"; }

// The order is the ring order and fixes the place on the screen: the first fifteen entries fill
// the left column, the rest the right. Exit has to stay at exitFieldIndex, since handleFormKey
// lets Enter through at that position alone. An entry added or moved therefore means checking the
// constants in settings_form.h too.
const SettingsField fields[settingsFieldCount] = {
    {"BAUD RATE", 7, [] { return number(settings.baudRate); }, editBaudRate},
    {"DATA BITS", 3, [] { return number(settings.dataBits); }, editDataBits},
    {"STOP BITS", 6, [] { return number(settings.stopBits); }, editStopBits},
    {"PARITY ENABLED", 6, [] { return std::string(settings.parity); }, editParity},
    {"COMM PORT", 6, [] { return std::string(settings.commPort); }, editCommPort},
    {"HOST PHONE", 16, [] { return std::string(settings.hostPhone); }, editHostPhone},
    {"Foregnd Color", 11, [] { return std::string(settings.foregroundName); }, editForeground},
    {"Intense Foregnd", 5, [] { return std::string(settings.intenseName); }, editIntensity},
    {"Snow", 5, [] { return yesNo(settings.snowCheck); }, editSnowCheck},
    {"Date", 19, [] { return std::string(clockState.dateText); }, editDosDate},
    {"Time", 13, [] { return std::string(clockState.timeText); }, editDosTime},
    {"Log", 5, [] { return yesNo(settings.logEnabled); }, editLogEnabled},
    {"Logged Drive", 4, [] { return std::string(settings.loggedDrive); }, editLoggedDrive},
    {"ModemInitString", 20, [] { return std::string(settings.modemInitString); }, editModemInitString},
    {"Screen Blank", 5, [] { return yesNo(settings.screenBlank); }, editScreenBlank},
    {"Busy Retries", 4, [] { return number(settings.busyRetries); }, editBusyRetries},
    {"Modem Dial Speed", 4, [] { return number(settings.dialSpeed); }, editDialSpeed},
    {"Speaker Volume", 8, speakerVolumeText, editSpeakerVolume},
    {"Wait For Carrier", 4, [] { return number(settings.waitForCarrier); }, editWaitForCarrier},
    {"Redial Timeout", 4, [] { return number(settings.redialTimeout); }, editRedialTimeout},
    {"PHONE TYPE", 7, [] { return std::string(settings.phoneType); }, editPhoneType},
    {"Backrd Color", 11, [] { return std::string(settings.backgroundName); }, editBackground},
    {"Blink Foregnd", 5, [] { return std::string(settings.blinkName); }, editBlink},
    {"Alarm Time", 4, [] { return number(settings.alarmTime); }, editAlarmTime},
    {"Date Format", 10, dateFormatText, editDateFormat},
    {"Time Format", 9, timeFormatText, editTimeFormat},
    {"Printer", 6, [] { return std::string(settings.printerPort); }, editPrinterPort},
    {"QUILLBEAM Directory", 15, [] { return std::string(settings.dataDirectory); }, editDataDirectory},
    {"Log", 15, [] { return std::string(settings.logDevice); }, editLogDevice},
    {"Exit", 15, [] { return std::string(); }, editExit},
};

int labelColumn(int index) { return index < fieldsPerColumn ? 2 : 40; }

void drawForm()
{
    clearScreen();
    for (int i = 0; i < settingsFieldCount; ++i) {
        putText(fields[i].label, settingsFieldRow(i), labelColumn(i), screenAttribute());
        putChars(fields[i].valueText().c_str(), screenAttribute(), settingsFieldRow(i), settingsFieldColumn(i));
    }
    showFormClock();
}

// Changes attributes and leaves the characters, so the same routine puts the highlight on and
// takes it off. paintAttributes is given no position; it depends on the cursor set just before.
void paintCurrentField(TextAttribute attr)
{
    gotoRowCol(settingsFieldRow(settingsForm.currentField), settingsFieldColumn(settingsForm.currentField));
    paintAttributes(attr, fields[settingsForm.currentField].width);
}

// An extended key arrives here without its 100h, so the editor sees 73h both for the letter "s"
// and for the extended key with that scan code. The closing moveField(0) restores the highlight
// that the editor may have drawn over.
void editCurrentField(uint8_t key)
{
    pushBackKey(key);
    fields[settingsForm.currentField].edit();
    moveField(0);
}

// How far an arrow moves through the ring; 0 for any other extended key.
int arrowStep(uint8_t scanCode)
{
    switch (scanCode) {
    case scan::down: return 1;
    case scan::up: return -1;
    // Half the ring, so right and left both land on the same row of the other column: from 20, 20
    // + 15 = 35 wraps to 5.
    case scan::right: return fieldsPerColumn;
    case scan::left: return -fieldsPerColumn;
    default: return 0;
    }
}

// One key of the form's loop: the arrows move, Enter is for Exit alone, any
// other key goes to the current field's editor.
void handleFormKey(int key)
{
    if (key >= 0x100) {
        const uint8_t scanCode = static_cast<uint8_t>(key - 0x100);
        const int step = arrowStep(scanCode);
        if (step == 0) {
            editCurrentField(scanCode);
            return;
        }
        // The highlight comes off while currentField still names the old field; moveField paints
        // the new one and knows nothing of the old.
        paintCurrentField(screenAttribute());
        moveField(step);
        return;
    }
    if (key == key::enter && settingsForm.currentField != exitFieldIndex) return;
    editCurrentField(static_cast<uint8_t>(key));
}

}  // namespace

const SettingsField& settingsField(int index) { return fields[index]; }
// Rows run from 6 to 20. Index 17 is 17 % 15 = 2, so row 8, in the right column at 60.
int settingsFieldRow(int index) { return 6 + index % fieldsPerColumn; }
int settingsFieldColumn(int index) { return index < fieldsPerColumn ? 20 : 60; }
int currentSettingsField() { return settingsForm.currentField; }
void requestSettingsExit() { settingsForm.exitRequested = true; }

// Both forms of a step key have to match, because editCurrentField pushes back the bare scan code
// while a later key read by an editor can still be the extended one.
int stepDirection(int key)
{
    if (key == scan::ctrlLeft || key == extendedKey(scan::ctrlLeft)) return -1;
    if (key == scan::ctrlRight || key == extendedKey(scan::ctrlRight)) return 1;
    return 0;
}

void blankCurrentValue()
{
    putChars(blanks19, screenAttribute(), settingsFieldRow(settingsForm.currentField),
             settingsFieldColumn(settingsForm.currentField));
}

// Blanking first removes the tail of a longer old value: 300 written straight over 1200 would read
// 3000.
void showValueText(const std::string& text)
{
    blankCurrentValue();
    putChars(text.c_str(), screenAttribute(), settingsFieldRow(settingsForm.currentField),
             settingsFieldColumn(settingsForm.currentField));
}

void showCurrentValue() { showValueText(fields[settingsForm.currentField].valueText()); }

void highlightCurrentField() { paintCurrentField(promptAttribute()); }

void showFormClock()
{
    refreshClock();
    writeDateText();
    writeTimeText();
}

void recolourScreen()
{
    paintScreenAttribute(screenAttribute());
    highlightCurrentField();
}

void moveField(int count)
{
    // The remainder of a negative number is negative in C++, hence the second addition and
    // remainder: left from 3 gives -12, then 18, which is the same row in the right column.
    settingsForm.currentField =
        ((settingsForm.currentField + count) % settingsFieldCount + settingsFieldCount) % settingsFieldCount;
    highlightCurrentField();
}

// Swaps the setting itself, the same member that formatSettingsLine writes, so a save made while
// an override is alive would store the temporary attribute.
AttributeOverride::AttributeOverride(TextAttribute attr) : kept(settings.screenAttribute)
{
    settings.screenAttribute = attr;
}

AttributeOverride::~AttributeOverride() { settings.screenAttribute = kept; }

// Returns what editField returns, after putting the highlight back and clearing the prompt
// whichever way the entry ended. The value area is left as typed; showing the stored value again
// is up to the caller.
int lineEntry(const char* prompt, char* text, int maxLength, TextAttribute attr)
{
    // What is typed stays within the field's value area.
    maxLength = std::min(maxLength, fields[settingsForm.currentField].width);
    blankCurrentValue();
    status(prompt);
    gotoRowCol(settingsFieldRow(settingsForm.currentField), settingsFieldColumn(settingsForm.currentField));
    int result;
    {
        // The inner block ends the override before the highlight is painted again.
        const AttributeOverride typing(attr);
        result = editField(text, maxLength, key::enter);
    }
    highlightCurrentField();
    clearStatusLine();
    return result;
}

int fieldEntry(char* text, int maxLength)
{
    return lineEntry("Strike Enter key when completed", text, maxLength, blinkingPromptAttribute());
}

// Stops at the first character that is not a digit: " -12x" gives -12, and an empty text gives 0.
long decimalValue(const char* text)
{
    constexpr long beyondEverySetting = 1000000;
    while (*text == ' ') ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long value = 0;
    // Capping at each digit keeps the product small: 1000000 times 10 plus 9 still fits a 32-bit
    // long and is cut back to 1000000.
    for (; isDigit(*text); ++text) value = std::min(value * 10 + (*text - '0'), beyondEverySetting);
    return negative ? -value : value;
}

void refuseEntry(const char* message)
{
    status(message);
    beep();
}

int settingsScreen()
{
    {
        // storeHostPhone writes settings.hostPhone, so it is handed a copy and never reads from
        // the field it is filling.
        const std::string hostPhone = settings.hostPhone;
        storeHostPhone(hostPhone.c_str());
        const ClockOnSettingsForm active;
        drawForm();
        cursorOff();
        // The record outlives the form: after an earlier run exitRequested is still true, and
        // without this reset the loop would end before reading a key.
        settingsForm = SettingsFormRecord{};  // the first field, Exit not struck
        moveField(0);
        while (!settingsForm.exitRequested) handleFormKey(readKey());
    }
    serialApplySettings();
    // errno is read straight after the failed save, before another call can change it. A failure
    // is reported but does not stop the modem command from being rebuilt, and the return value
    // stays 1.
    if (saveSettings() < 0) reportWriteFailure(errno);
    modemBuildInitString();
    return 1;
}
