#include "screen/clock.h"

#include <cstdio>

#include "common/settings_record.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "screen/header_rows.h"
#include "screen/screen.h"

CurrentDateTimeRecord currentDateTime;
char timeText[24] = "";
char dateText[32] = "";

uint8_t clockEnabled = 1;
int16_t clockSuppressed = 0;
int16_t tickHookInstalled = 0;
uint8_t settingsScreenActive = 0;

namespace {

int16_t clockBusy = 0;

// "Feburary" is spelt so on purpose: the date line shows it that way.
const char* const monthNames[] = {" ",    "January", "Feburary",  "March",   "April",    "May",     "June",
                                  "July", "August",  "September", "October", "November", "December"};

}  // namespace

uint16_t toBcd(int value)
{
    uint16_t bcd = 0;
    for (int shift = 0; value > 0 && shift < 16; shift += 4, value /= 10)
        bcd |= static_cast<uint16_t>((value % 10) << shift);
    return bcd;
}

int fromBcd(uint16_t bcd)
{
    int value = 0;
    for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + ((bcd >> shift) & 0xF);
    return value;
}

void installTickHook()
{
    if (tickHookInstalled) return;
    tickHookInstalled = 1;
    interruptHooks.tick = clockTick;
    // The tick comes once a second, so the clock is read now, whatever its
    // second: a log record or printout made at once has its date and time.
    if (clockEnabled) refreshClock();
}

void removeTickHook()
{
    if (!tickHookInstalled) return;
    interruptHooks.tick = nullptr;
    tickHookInstalled = 0;
}

void clockTick()
{
    if (!clockEnabled || clockBusy) return;
    clockBusy = 1;
    if (dosNow().second != currentDateTime.second) refreshClock();
    clockBusy = 0;
}

void refreshClock()
{
    const DosDateTime now = dosNow();
    currentDateTime.hour = static_cast<int16_t>(now.hour);
    currentDateTime.minute = static_cast<int16_t>(now.minute);
    currentDateTime.second = static_cast<int16_t>(now.second);
    formatTimeText();
    currentDateTime.month = toBcd(now.month);
    currentDateTime.day = toBcd(now.day);
    currentDateTime.year = toBcd(now.year);
    formatDateText();
    if (clockSuppressed == 0) {
        writeDateText();
        writeTimeText();
    }
}

void formatTimeText()
{
    const int hour = currentDateTime.hour;
    if (settings.timeFormat == 0) {
        const int shown = hour % 12 == 0 ? 12 : hour % 12;
        std::snprintf(timeText, sizeof timeText, "%d:%02d:%02d %s ", shown, currentDateTime.minute,
                      currentDateTime.second, hour < 12 ? "AM" : "PM");
    } else {
        std::snprintf(timeText, sizeof timeText, "%d:%02d:%02d ", hour, currentDateTime.minute, currentDateTime.second);
    }
}

void formatDateText()
{
    const int month = fromBcd(currentDateTime.month);
    const char* name = month >= 0 && month <= 12 ? monthNames[month] : monthNames[0];
    const int day = fromBcd(currentDateTime.day);
    const int year = fromBcd(currentDateTime.year);
    if (settings.dateFormat == 0)
        std::snprintf(dateText, sizeof dateText, "%s %d, %d", name, day, year);
    else
        std::snprintf(dateText, sizeof dateText, "%d %s %d", day, name, year);
}

void seedClockDate()
{
    const DosDateTime now = dosNow();
    currentDateTime.month = toBcd(now.month);
    currentDateTime.day = toBcd(now.day);
    currentDateTime.year = toBcd(now.year);
}

namespace {

// The date can shrink by several characters from one day to the next
// ("September 30, 1994" to "October 1, 1994"): the rest of the old text is
// blanked so that no trace of it stays.
void writePadded(const char* text, int row, int col, int width)
{
    char padded[32];
    std::snprintf(padded, sizeof padded, "%-*s", width, text);
    putChars(padded, screenAttribute(), row, col);
}

}  // namespace

void writeDateText()
{
    if (settingsScreenActive)
        writePadded(dateText, 15, 20, 18);
    else
        writePadded(dateText, headerEndRow, 50, 18);
}

void writeTimeText()
{
    if (settingsScreenActive)
        writePadded(timeText, 16, 20, 12);
    else
        writePadded(timeText, headerEndRow + 1, 50, 12);
}
