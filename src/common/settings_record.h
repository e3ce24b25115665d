// The settings record: every setting of the program in one global instance,
// built-in defaults, filled from COMM.IDX at start and saved by the settings
// form. Text fields are NUL-terminated buffers of the widths COMM.IDX expects.
#pragma once

#include <cstddef>
#include <cstdint>

struct SettingsRecord {
    int16_t baudRate = 300;
    int16_t dataBits = 7;
    int16_t stopBits = 1;
    char parity[6] = "EVEN";
    char commPort[6] = "Com1";
    char hostPhone[16] = "";
    char phoneType[6] = "TONE";
    int16_t busyRetries = 2;
    int16_t dialSpeed = 55;
    int16_t speakerVolume = 3;
    int16_t waitForCarrier = 30;
    int16_t redialTimeout = 3;
    int16_t alarmTime = 4;
    char foregroundName[10] = "White";
    char backgroundName[10] = "Red";
    char intenseName[4] = "Yes";
    char blinkName[4] = "No";
    uint8_t screenAttribute = 0x1F;
    int16_t snowCheck = 0;
    int16_t dateFormat = 0;
    int16_t timeFormat = 0;
    int16_t logEnabled = 0;
    char dataDirectory[20] = "PAGER";
    char loggedDrive[4] = "C:";
    char modemInitString[21] = "";
    char logDevice[16] = "LPT1";
    char printerPort[6] = "LPT1";
    uint8_t screenBlank = 0;  // not stored in COMM.IDX
};

extern SettingsRecord settings;

// Copies text into a fixed field, cut to the field's width less its NUL.
template <size_t N>
void copyField(char (&field)[N], const char* text)
{
    size_t i = 0;
    for (; i + 1 < N && text[i]; ++i) field[i] = text[i];
    field[i] = '\0';
}

// The values a number setting may take: a typed value outside its range is
// refused, and one read from COMM.IDX leaves the setting as it was.
struct SettingRange {
    int low, high;
    bool holds(long value) const { return value >= low && value <= high; }
};

constexpr SettingRange baudRateRange{110, 19200};
constexpr SettingRange dataBitsRange{5, 8};
constexpr SettingRange stopBitsRange{1, 2};
constexpr SettingRange speakerVolumeRange{0, 3};
constexpr SettingRange formatRange{0, 1};      // dateFormat and timeFormat
constexpr SettingRange logEnabledRange{0, 1};  // only 1 logs, so nothing else may show "Yes"
constexpr SettingRange byteRange{0, 255};      // every other number

// The upper-case name of a three-bit colour number.
const char* colourName(int colour);

// Sets the four colour-name fields from screenAttribute.
void setColourNamesFromAttribute();
