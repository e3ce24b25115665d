#include "screen/clock.h"

#include <cstdio>

#include "common/settings_record.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "screen/header_rows.h"
#include "screen/screen.h"

ClockState clockState;

namespace {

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

void holdClockStill() { clockState.heldStill = 1; }

void showClockAgain() { clockState.heldStill = 0; }

void resumeClock()
{
    clockState.enabled = 1;
    clockState.heldStill = 0;
}

void installTickHook()
{
    if (clockState.tickHookInstalled) return;
    clockState.tickHookInstalled = 1;
    interruptHooks.tick = clockTick;
    // The tick comes once a second, so the clock is read now, whatever its
    // second: a log record or printout made at once has its date and time.
    if (clockState.enabled) refreshClock();
}

void removeTickHook()
{
    if (!clockState.tickHookInstalled) return;
    interruptHooks.tick = nullptr;
    clockState.tickHookInstalled = 0;
}

void clockTick()
{
    if (!clockState.enabled || clockState.busy) return;
    clockState.busy = 1;
    if (dosNow().second != clockState.currentDateTime.second) refreshClock();
    clockState.busy = 0;
}

void refreshClock()
{
    const DosDateTime now = dosNow();
    CurrentDateTimeRecord& kept = clockState.currentDateTime;
    kept.hour = static_cast<int16_t>(now.hour);
    kept.minute = static_cast<int16_t>(now.minute);
    kept.second = static_cast<int16_t>(now.second);
    formatTimeText();
    kept.month = toBcd(now.month);
    kept.day = toBcd(now.day);
    kept.year = toBcd(now.year);
    formatDateText();
    if (clockState.heldStill == 0) {
        writeDateText();
        writeTimeText();
    }
}

void formatTimeText()
{
    const CurrentDateTimeRecord& now = clockState.currentDateTime;
    char* const text = clockState.timeText;
    const int hour = now.hour;
    if (settings.timeFormat == 0) {
        const int shown = hour % 12 == 0 ? 12 : hour % 12;
        std::snprintf(text, sizeof clockState.timeText, "%d:%02d:%02d %s ", shown, now.minute, now.second,
                      hour < 12 ? "AM" : "PM");
    } else {
        std::snprintf(text, sizeof clockState.timeText, "%d:%02d:%02d ", hour, now.minute, now.second);
    }
}

void formatDateText()
{
    const CurrentDateTimeRecord& now = clockState.currentDateTime;
    char* const text = clockState.dateText;
    const int month = fromBcd(now.month);
    const char* name = month >= 0 && month <= 12 ? monthNames[month] : monthNames[0];
    const int day = fromBcd(now.day);
    const int year = fromBcd(now.year);
    if (settings.dateFormat == 0)
        std::snprintf(text, sizeof clockState.dateText, "%s %d, %d", name, day, year);
    else
        std::snprintf(text, sizeof clockState.dateText, "%d %s %d", day, name, year);
}

void seedClockDate()
{
    const DosDateTime now = dosNow();
    CurrentDateTimeRecord& kept = clockState.currentDateTime;
    kept.month = toBcd(now.month);
    kept.day = toBcd(now.day);
    kept.year = toBcd(now.year);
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
    if (clockState.settingsScreenActive)
        writePadded(clockState.dateText, 15, 20, 18);
    else
        writePadded(clockState.dateText, screenState.headerEndRow, 50, 18);
}

void writeTimeText()
{
    if (clockState.settingsScreenActive)
        writePadded(clockState.timeText, 16, 20, 12);
    else
        writePadded(clockState.timeText, screenState.headerEndRow + 1, 50, 12);
}
