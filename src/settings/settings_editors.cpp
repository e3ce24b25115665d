// The editors of the settings form's fields. Each is called with the key
// that opened it pushed back, so its first read returns that key again.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings_record.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "settings/settings_file.h"
#include "settings/settings_form.h"
#include "settings/settings_screen.h"

namespace {

// The index of text among names, compared without regard to case; -1 if none.
template <size_t N>
int indexIgnoringCase(const char* text, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (sameTextIgnoringCase(text, names[i])) return static_cast<int>(i);
    return -1;
}

// COMM.IDX keeps every text as one blank-separated token: an empty text or
// one holding a blank would shift every later field when read back.
bool isOneToken(const char* text) { return text[0] != '\0' && std::strchr(text, ' ') == nullptr; }

int16_t wrapStep(int value, int direction, int low, int high)
{
    if (direction > 0) return static_cast<int16_t>(value >= high ? low : value + 1);
    return static_cast<int16_t>(value <= low ? high : value - 1);
}

// A typed number into target, the key that opened the editor first; a number
// outside the field's range is refused with a beep and the old value stays.
void typedNumber(int firstKey, int16_t& target, int width, SettingRange range)
{
    pushBackKey(static_cast<uint8_t>(firstKey));
    char text[8];
    if (fieldEntry(text, width) == 1) {
        const long value = decimalValue(text);
        if (range.holds(value))
            target = static_cast<int16_t>(value);
        else
            beep();
    }
    showCurrentValue();
}

// The common shape of a number field: a step key steps, any other key types.
void numberEditor(int16_t& target, int width, SettingRange range, int16_t (*step)(int value, int direction))
{
    const int key = readKey();
    const int direction = stepDirection(key);
    if (direction == 0) {
        typedNumber(key, target, width, range);
        return;
    }
    target = step(target, direction);
    showCurrentValue();
}

// Reads the key that opened a toggle field; true when it was a step key.
bool stepKeyRead() { return stepDirection(readKey()) != 0; }

void toggle(int16_t& value)
{
    value = value == 0 ? 1 : 0;
    showCurrentValue();
}

int16_t stepBaudRate(int rate, int direction)
{
    static const int cycle[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};
    constexpr int count = sizeof cycle / sizeof cycle[0];
    for (int i = 0; i < count; ++i)
        if (cycle[i] == rate) return static_cast<int16_t>(cycle[(i + direction + count) % count]);
    if (rate == 0) return static_cast<int16_t>(direction < 0 ? 110 : 150);
    return static_cast<int16_t>(direction < 0 ? rate / 2 : rate * 2);
}

int16_t stepDataBits(int bits, int direction)
{
    if (direction < 0) return static_cast<int16_t>(bits == 5 ? 8 : bits - 1);
    return static_cast<int16_t>(bits == 8 ? 5 : bits + 1);
}

int16_t stepStopBits(int bits, int direction)
{
    if (direction < 0) return static_cast<int16_t>(bits == 1 ? 2 : bits - 1);
    return static_cast<int16_t>(bits == 2 ? 1 : bits + 1);
}

// A parity other than the three steps as NONE would.
const char* stepParity(const char* parity, int direction)
{
    if (direction < 0)
        return sameTextIgnoringCase(parity, "ODD") ? "Even" : sameTextIgnoringCase(parity, "EVEN") ? "NONE" : "Odd";
    return sameTextIgnoringCase(parity, "EVEN") ? "Odd" : sameTextIgnoringCase(parity, "ODD") ? "NONE" : "Even";
}

// Ports step by the number after their first three characters ("PRN" is 0),
// with 1 and 2 swapping at the low end.
template <size_t N>
void stepPort(char (&port)[N], const char* prefix, int direction)
{
    int n = std::strlen(port) > 3 ? static_cast<int>(decimalValue(port + 3)) : 0;
    if (direction < 0)
        n = n == 1 ? 2 : n - 1;
    else
        n = n == 2 ? 1 : n + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    copyField(port, text);
}

template <size_t N, size_t M>
void portEditor(char (&port)[N], const char* prefix, const char* const (&names)[M], const char* refusal)
{
    const int key = readKey();
    const int direction = stepDirection(key);
    if (direction != 0) {
        stepPort(port, prefix, direction);
    } else {
        pushBackKey(static_cast<uint8_t>(key));
        char text[6];
        if (fieldEntry(text, 5) == 1) {
            if (indexIgnoringCase(text, names) >= 0)
                copyField(port, text);
            else
                refuseEntry(refusal);
        }
    }
    showCurrentValue();
}

// The colour of the foreground (shift 0) or background (shift 4).
void colourEditor(int shift, char (&name)[10])
{
    const int key = readKey();
    if (!screenState.colourDisplay) {
        refuseEntry("Sorry... You do Not have a color terminal, Press any key to continue");
        return;
    }
    const int direction = stepDirection(key);
    if (direction == 0) return;
    const int colour = (((settings.screenAttribute >> shift) & 7) + direction + 8) % 8;
    settings.screenAttribute = static_cast<uint8_t>((settings.screenAttribute & ~(7 << shift)) | (colour << shift));
    copyField(name, colourName(colour));
    recolourScreen();
    showCurrentValue();
}

void attributeBitEditor(uint8_t bit, char (&name)[4])
{
    if (!stepKeyRead()) return;
    settings.screenAttribute ^= bit;
    copyField(name, (settings.screenAttribute & bit) ? "YES" : "NO");
    recolourScreen();
    showCurrentValue();
}

// The drive letter upper-cased, a colon after it, the rest kept.
template <size_t N>
void setDrive(char (&drive)[N], char letter)
{
    if (drive[0] == '\0' || drive[1] == '\0') drive[2] = '\0';
    drive[0] = letter;
    drive[1] = ':';
}

const char* const speakerNames[] = {"No", "Low", "Medium", "High"};
const char* const speakerNamesShouted[] = {"NO", "LOW", "MEDIUM", "HIGH"};

// Enter after "Disk": the file the log is appended to, a name in the
// current directory; a path is refused as a blank is.
void enterLogFileName()
{
    char text[16];
    if (lineEntry("Enter Filename: ", text, 15, screenAttribute()) != 1) return;
    if (isOneToken(text) && !holdsPath(text))
        copyField(settings.logDevice, text);
    else
        beep();
}

}  // namespace

std::string speakerVolumeText()
{
    const int v = settings.speakerVolume;
    return v >= 0 && v <= 3 ? speakerNames[v] : std::to_string(v);
}

std::string dateFormatText() { return settings.dateFormat == 1 ? "DD/MM/YY" : "MM/DD/YY"; }
std::string timeFormatText() { return settings.timeFormat == 1 ? "24 Hour" : "12 Hour"; }

void editBaudRate() { numberEditor(settings.baudRate, 7, baudRateRange, stepBaudRate); }
void editDataBits() { numberEditor(settings.dataBits, 3, dataBitsRange, stepDataBits); }
void editStopBits() { numberEditor(settings.stopBits, 6, stopBitsRange, stepStopBits); }

void editBusyRetries()
{
    numberEditor(settings.busyRetries, 4, byteRange, [](int v, int d) { return wrapStep(v, d, 0, 9); });
}
void editDialSpeed()
{
    numberEditor(settings.dialSpeed, 4, byteRange, [](int v, int d) { return wrapStep(v, d, 0, 99); });
}
void editWaitForCarrier()
{
    numberEditor(settings.waitForCarrier, 4, byteRange, [](int v, int d) { return wrapStep(v, d, 0, 99); });
}
void editRedialTimeout()
{
    numberEditor(settings.redialTimeout, 4, byteRange, [](int v, int d) { return wrapStep(v, d, 0, 99); });
}
void editAlarmTime()
{
    numberEditor(settings.alarmTime, 4, byteRange, [](int v, int d) { return wrapStep(v, d, 0, 255); });
}

// Holds the keyboard until Enter or Esc, both keeping the parity reached.
void editParity()
{
    for (int key = readKey(); key != key::enter && key != key::esc; key = readKey()) {
        const int direction = stepDirection(key);
        if (direction == 0) continue;
        copyField(settings.parity, stepParity(settings.parity, direction));
        showCurrentValue();
    }
}

void editCommPort()
{
    static const char* const ports[] = {"COM1", "COM2", "COM3", "COM4"};
    portEditor(settings.commPort, "COM", ports, "Not A COMM Port");
}

void editPrinterPort()
{
    static const char* const ports[] = {"LPT1", "LPT2", "LPT3", "LPT4", "PRN"};
    portEditor(settings.printerPort, "LPT", ports, "Not A Printer Port");
}

// A host phone must begin with a digit to be read back from COMM.IDX as a
// phone, and may not hold a blank; an empty one is how "no host" is kept.
// The entry takes one character more than the field holds, so that a number
// too long for it is seen and refused rather than cut.
void editHostPhone()
{
    readKey();
    constexpr size_t room = sizeof settings.hostPhone - 1;
    char text[room + 2];
    if (lineEntry("Enter Host Phone Number: ", text, static_cast<int>(room) + 1, promptAttribute()) == 1) {
        const bool fits = std::strlen(text) <= room;
        if (fits && (text[0] == '\0' || (isDigit(text[0]) && isOneToken(text))))
            storeHostPhone(text);
        else
            beep();
    }
    showCurrentValue();
}

void editForeground() { colourEditor(0, settings.foregroundName); }
void editBackground() { colourEditor(4, settings.backgroundName); }
void editIntensity() { attributeBitEditor(0x08, settings.intenseName); }
void editBlink() { attributeBitEditor(0x80, settings.blinkName); }

void editSnowCheck()
{
    readKey();
    refuseEntry("Used for CGA Terminals only");
}

void editLogEnabled()
{
    readKey();
    toggle(settings.logEnabled);
}

void editScreenBlank()
{
    if (!stepKeyRead()) return;
    settings.screenBlank = settings.screenBlank ? 0 : 1;
    showCurrentValue();
}

void editDateFormat()
{
    if (!stepKeyRead()) return;
    settings.dateFormat = settings.dateFormat == 1 ? 0 : 1;
    showCurrentValue();
}

void editTimeFormat()
{
    if (!stepKeyRead()) return;
    settings.timeFormat = settings.timeFormat == 1 ? 0 : 1;
    showCurrentValue();
}

void editPhoneType()
{
    if (!stepKeyRead()) return;
    copyField(settings.phoneType, sameTextIgnoringCase(settings.phoneType, "PULSE") ? "TONE" : "PULSE");
    showCurrentValue();
}

void editLoggedDrive()
{
    const int key = readKey();
    const int direction = stepDirection(key);
    if (direction != 0) {
        const char letter = upcaseChar(settings.loggedDrive[0]);
        if (direction < 0)
            setDrive(settings.loggedDrive, letter <= 'A' ? 'Z' : static_cast<char>(letter - 1));
        else
            setDrive(settings.loggedDrive, letter >= 'Z' ? 'A' : static_cast<char>(letter + 1));
    } else {
        pushBackKey(static_cast<uint8_t>(key));
        char text[4];
        if (fieldEntry(text, 3) == 1) {
            for (char* p = text; *p; ++p) *p = upcaseChar(*p);
            if (text[0] >= 'A' && text[0] <= 'Z') {
                setDrive(text, text[0]);
                copyField(settings.loggedDrive, text);
            } else {
                refuseEntry("Illegal Drive ");
            }
        }
    }
    showCurrentValue();
}

// No correction key: printable characters other than a blank are taken, up
// to 20, and everything else is passed over.
void editModemInitString()
{
    readKey();
    status("Enter New Modem String: ");
    blankCurrentValue();
    gotoRowCol(settingsFieldRow(currentSettingsField()), settingsFieldColumn(currentSettingsField()));
    char text[21];
    int length = 0;
    int key;
    while ((key = readKey()) != key::enter && key != key::esc) {
        if (key <= ' ' || key > '~' || length == 20) continue;
        text[length++] = upcaseChar(static_cast<char>(key));
        putChar(static_cast<char>(key), screenAttribute(), true);
    }
    text[length] = '\0';
    if (key == key::enter) copyField(settings.modemInitString, text);
    clearStatusLine();
    showCurrentValue();
}

void editSpeakerVolume()
{
    const int key = readKey();
    const int direction = stepDirection(key);
    if (direction != 0) {
        settings.speakerVolume = wrapStep(settings.speakerVolume, direction, 0, 3);
    } else {
        pushBackKey(static_cast<uint8_t>(key));
        char text[9];
        const int word = fieldEntry(text, 8) == 1 ? indexIgnoringCase(text, speakerNames) : -1;
        if (word >= 0) settings.speakerVolume = static_cast<int16_t>(word);
    }
    const int v = settings.speakerVolume;
    showValueText(v >= 0 && v <= 3 ? speakerNamesShouted[v] : std::to_string(v));
}

void editDataDirectory()
{
    readKey();
    char text[20];
    if (lineEntry("Enter New Directory Name: ", text, 19, screenAttribute()) == 1) {
        if (isOneToken(text))
            copyField(settings.dataDirectory, text);
        else
            beep();
    }
    showCurrentValue();
}

// Holds the keyboard until Enter or Esc; the step keys choose between
// "Printer" and "Disk". Enter before any step keeps the log device, as Esc.
void editLogDevice()
{
    enum class Choice { none, printer, disk } choice = Choice::none;
    for (int key = readKey(); key != key::esc; key = readKey()) {
        if (key == key::enter) {
            if (choice == Choice::printer) copyField(settings.logDevice, settings.printerPort);
            if (choice == Choice::disk) enterLogFileName();
            break;
        }
        if (stepDirection(key) == 0) continue;
        if (choice == Choice::none)
            choice = std::strcmp(settings.logDevice, "Printer") == 0 ? Choice::disk : Choice::printer;
        else
            choice = choice == Choice::printer ? Choice::disk : Choice::printer;
        showValueText(choice == Choice::printer ? "Printer" : "Disk");
    }
    showCurrentValue();
}

void editExit()
{
    readKey();
    requestSettingsExit();
}
