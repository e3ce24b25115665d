#include "platform/clock.h"

#include "platform/backend.h"

namespace {

int64_t dosOffsetMs = 0;
constexpr int64_t msPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t dosMs() { return backend().localWallMs() + dosOffsetMs; }

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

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
    // DOS takes the years 1980 to 2099; this clock takes any four-digit year.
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
