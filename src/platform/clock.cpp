#include "platform/clock.h"

#include "platform/backend.h"
#include "platform/civil_date.h"

namespace {

int64_t dosOffsetMs = 0;
constexpr int64_t msPerDay = 86400000;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t dosMs() { return backend().localWallMs() + dosOffsetMs; }

}  // namespace

int64_t monotonicMs() { return backend().monotonicMs(); }

DosDateTime dosNow()
{
    const int64_t ms = dosMs();
    const int64_t days = floorDiv(ms, msPerDay);
    const int64_t inDay = ms - days * msPerDay;
    DosDateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(inDay / 3600000);
    t.minute = static_cast<int>(inDay / 60000 % 60);
    t.second = static_cast<int>(inDay / 1000 % 60);
    return t;
}

int setDosDate(int year, int month, int day)
{
    // The years 1900 to 2099 and the real days of each month; anything else leaves the clock alone.
    if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
    const int64_t ms = dosMs();
    const int64_t inDay = ms - floorDiv(ms, msPerDay) * msPerDay;
    const int64_t wanted = daysFromCivil(year, month, day) * msPerDay + inDay;
    dosOffsetMs += wanted - ms;
    return 1;
}

int setDosTime(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
    const int64_t ms = dosMs();
    const int64_t wanted = floorDiv(ms, msPerDay) * msPerDay + (hour * 3600 + minute * 60 + second) * int64_t{1000};
    dosOffsetMs += wanted - ms;
    return 1;
}

int64_t msToNextDosSecond()
{
    const int64_t ms = dosMs();
    return 1000 - (ms - floorDiv(ms, 1000) * 1000);
}

void resetDosClockOffset() { dosOffsetMs = 0; }
