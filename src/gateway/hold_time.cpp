/*
 * Turns a hold time typed by a client into seconds since 1970 UTC, and writes such instants as
 * fixed-width UTC text and back. A stamp is cut into digits, checked as a real date and time,
 * counted as if its clock were UTC, and then shifted by one offset: the one in the text, or else
 * the program clock's. Both readers end in civilSeconds, so they refuse the same impossible dates.
 * No state is kept and no clock is read; the caller passes the current time in.
 */
#include "gateway/hold_time.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/two_digit_year.h"
#include "platform/civil_date.h"

namespace {

constexpr int64_t secondsPerDay = 86400;

// The value of the digits text[at, at + count), or -1 when one is not a digit.
int digitsAt(const std::string& text, size_t at, size_t count)
{
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds since 1970 of a civil date and time, or nothing when it does not exist.
std::optional<int64_t> civilSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // The month is tested first, so daysInMonth is asked only about months 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // Upper bounds only: callers must have ruled out digitsAt's -1 for the time fields. A leap
    // second (60) is refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return daysFromCivil(year, month, day) * secondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

// "YYMMDDHHMM[SS]" on the clock the caller chooses.
std::optional<int64_t> readStamp(const std::string& stamp)
{
    // With length and digits settled here, none of the digitsAt calls below can answer -1.
    if ((stamp.size() != 10 && stamp.size() != 12) || !allDigits(stamp)) return std::nullopt;
    const int second = stamp.size() == 12 ? digitsAt(stamp, 10, 2) : 0;
    return civilSeconds(fullYearFromTwoDigits(digitsAt(stamp, 0, 2)), digitsAt(stamp, 2, 2), digitsAt(stamp, 4, 2),
                        digitsAt(stamp, 6, 2), digitsAt(stamp, 8, 2), second);
}

// "+HH", "-HH", "+HHMM", "-HHMM" as seconds east of Greenwich. Real zones
// lie between -12 and +14 hours.
std::optional<int32_t> readGmtOffset(const std::string& text)
{
    if ((text.size() != 3 && text.size() != 5) || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const std::string digits = text.substr(1);
    if (!allDigits(digits)) return std::nullopt;
    const int hours = digitsAt(digits, 0, 2);
    const int minutes = digits.size() == 4 ? digitsAt(digits, 2, 2) : 0;
    if (hours > 14 || minutes > 59) return std::nullopt;
    // "-0530" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800.
    const int32_t seconds = hours * 3600 + minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

// Runs of blanks yield no empty words, so extra blanks before the offset do no harm.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const size_t end = text.find_first_of(" \t", start);
        found.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return found;
}

}  // namespace

HoldUntil parseHoldUntil(const std::string& argument, const ProgramClock& clock)
{
    const std::vector<std::string> parts = words(argument);
    if (parts.empty() || parts.size() > 2) return {std::nullopt, "expected YYMMDDHHMM[SS] [+/-GMT offset]"};
    const std::optional<int64_t> stamp = readStamp(parts[0]);
    if (!stamp) return {std::nullopt, "no such date and time"};
    // The clock reads ahead of UTC by its offset, so the offset is subtracted: 17:30 on a clock
    // 7200 s ahead is 15:30 UTC.
    int64_t utc = *stamp - clock.offsetSeconds;
    if (parts.size() == 2) {
        const std::optional<int32_t> offset = readGmtOffset(parts[1]);
        if (!offset) return {std::nullopt, "the GMT offset is +HH, -HH, +HHMM or -HHMM"};
        // Starts from the stamp again, so an offset in the text replaces the clock's and is not
        // added to it.
        utc = *stamp - *offset;
    }
    if (utc - clock.nowUtc > maxHoldAheadSeconds) return {std::nullopt, "more than a year ahead"};
    return {utc, {}};
}

std::string formatUtc(int64_t utc)
{
    // Rounds down before 1970 too, where plain division would round towards zero. For -1 this is
    // -((1 + 86399) / 86400) = -1 day, leaving inDay = 86399: 23:59:59 on 1969-12-31.
    const int64_t days = utc >= 0 ? utc / secondsPerDay : -((-utc + secondsPerDay - 1) / secondsPerDay);
    const int64_t inDay = utc - days * secondsPerDay;
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

std::optional<int64_t> parseUtc(const std::string& text)
{
    // 2026-08-05T17:30:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // Needed because civilSeconds does not test for a negative hour, minute or second.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    return civilSeconds(year, month, day, hour, minute, second);
}
