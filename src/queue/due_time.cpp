#include "queue/due_time.h"

#include <cstring>

#include "common/text.h"
#include "common/two_digit_year.h"
#include "platform/civil_date.h"
#include "screen/clock.h"

namespace {

constexpr int mostParts = 4;  // one more than a date has, to see that it has too many

// Splits text at the separators into at most mostParts pieces, each given by
// where it starts and how long it is.
int splitParts(const char* text, const char* separators, const char* parts[], int lengths[])
{
    int count = 0;
    while (*text && count < mostParts) {
        text += std::strspn(text, separators);
        if (!*text) break;
        parts[count] = text;
        lengths[count] = static_cast<int>(std::strcspn(text, separators));
        text += lengths[count++];
    }
    return count;
}

// The decimal value of the n characters at text, -1 unless all are digits.
int decimalOf(const char* text, int n)
{
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return n > 0 ? value : -1;
}

// A date part: one or two decimal digits.
int datePart(const char* text, int length) { return length <= 2 ? decimalOf(text, length) : -1; }

// The hour or the minute: one or two decimal digits, a missing part 0. A
// longer part is refused: "9:00pm" would otherwise be 9:00 with its "pm" lost.
int timePart(const char* parts[], const int lengths[], int count, int index)
{
    if (index >= count) return 0;
    return lengths[index] <= 2 ? decimalOf(parts[index], lengths[index]) : -1;
}

bool beginsWithAmOrPm(const char* text)
{
    return startsWithIgnoringCase(text, "AM") || startsWithIgnoringCase(text, "PM");
}

}  // namespace

int readDueDate(const char* text, int dateFormat, DueDate& date)
{
    const char* parts[mostParts];
    int lengths[mostParts];
    if (splitParts(text, " /", parts, lengths) != 3) return 0;
    const int first = datePart(parts[0], lengths[0]), second = datePart(parts[1], lengths[1]);
    const int twoDigitYear = datePart(parts[2], lengths[2]);
    const int month = dateFormat == 0 ? first : second;
    const int day = dateFormat == 0 ? second : first;
    const int year = fullYearFromTwoDigits(twoDigitYear);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
    date.month = toBcd(month);
    date.day = toBcd(day);
    date.year = toBcd(twoDigitYear);
    return 1;
}

int readDueTime(const char* text, int timeFormat, DueTime& time)
{
    const char* parts[mostParts];
    int lengths[mostParts];
    const int count = splitParts(text, " :/\r\n", parts, lengths);
    const int hour = timePart(parts, lengths, count, 0);
    const int minute = timePart(parts, lengths, count, 1);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
    time.hour = static_cast<int16_t>(hour);
    time.minute = static_cast<int16_t>(minute);
    time.ampm[0] = time.ampm[1] = time.ampm[2] = '\0';
    if (count < 3) return timeFormat != 0 ? 1 : 0;  // a bare time is a 24-hour one
    if (lengths[2] < 2) return 0;
    time.ampm[0] = parts[2][0];
    time.ampm[1] = parts[2][1];
    return beginsWithAmOrPm(time.ampm) ? 1 : 0;
}
