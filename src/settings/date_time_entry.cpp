// The Date and Time fields of the settings form set the program's own clock
// (platform/clock.h moves its offset; the machine's clock is never touched).
#include <cstring>

#include "common/settings_record.h"
#include "common/text.h"
#include "common/two_digit_year.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "settings/settings_form.h"
#include "settings/settings_screen.h"

namespace {

// Splits text in place at any of the separators into at most three pieces;
// returns how many it found.
int splitPieces(char* text, const char* separators, char* pieces[3])
{
    int count = 0;
    char* rest = nullptr;
    for (char* piece = strtok_r(text, separators, &rest); piece && count < 3;
         piece = strtok_r(nullptr, separators, &rest))
        pieces[count++] = piece;
    return count;
}

// The number in the first two characters of a piece.
int leadingTwoDigits(const char* piece)
{
    char two[3] = {piece[0], piece[0] ? piece[1] : '\0', '\0'};
    return static_cast<int>(decimalValue(two));
}

// Reads the entry of a date or time field: the clock stops drawing over it,
// the prompt stands on the status line, and keys typed ahead are dropped.
// Returns editField's answer.
int readClockEntry(const char* prompt, char* text)
{
    blankCurrentValue();
    status(prompt);
    discardWaitingKeys();
    gotoRowCol(settingsFieldRow(currentSettingsField()), settingsFieldColumn(currentSettingsField()));
    const int result = editField(text, 9, key::enter);
    clearStatusLine();
    return result;
}

void endClockEntry()
{
    showFormClock();
    gotoRowCol(settingsFieldRow(currentSettingsField()), settingsFieldColumn(currentSettingsField()));
}

// 1 when the text is a date the form takes (the clock may still refuse its day), 0 when
// it is illegal. Two-digit years: 90 to 99 are 19YY, 00 to 89 are 20YY.
int setDateFromEntry(char* text, int dateFormat)
{
    char* pieces[3];
    if (splitPieces(text, " /", pieces) < 3) return 0;
    const int first = static_cast<int>(decimalValue(pieces[0])), second = static_cast<int>(decimalValue(pieces[1]));
    const int month = dateFormat == 0 ? first : second;
    const int day = dateFormat == 0 ? second : first;
    const int year = fullYearFromTwoDigits(static_cast<int>(decimalValue(pieces[2])));
    if (month < 0 || month > 12 || day < 0 || day > 31 || year < 0) return 0;
    setDosDate(year, month, day);  // an impossible date is left unset, silently
    return 1;
}

// The same for a time "HH:MM", with "AM" or "PM" after it in the 12-hour
// format; the seconds of the new time are 0.
int setTimeFromEntry(char* text, int timeFormat)
{
    char* pieces[3];
    const int count = splitPieces(text, " :/\n", pieces);
    if (count < 2) return 0;
    int hour = leadingTwoDigits(pieces[0]);
    const int minute = leadingTwoDigits(pieces[1]);
    if (minute < 0 || minute > 60 || hour < 0) return 0;
    if (timeFormat == 0) {
        if (hour > 12 || count < 3) return 0;
        const bool pm = startsWithIgnoringCase(pieces[2], "PM");
        if (!pm && !startsWithIgnoringCase(pieces[2], "AM")) return 0;
        if (pm && hour < 12) hour += 12;
        if (!pm && hour == 12) hour = 0;
    } else if (hour > 24) {
        return 0;
    }
    setDosTime(hour, minute, 0);  // hour 24 and minute 60 are left unset, silently
    return 1;
}

}  // namespace

void editDosDate()
{
    char text[10];
    const char* prompt = settings.dateFormat == 0 ? "Enter New Date: (MM//DD//YY)" : "Enter New Date: (DD//MM//YY)";
    {
        const ClockHeldStill stillClock;
        if (readClockEntry(prompt, text) == 1 && !setDateFromEntry(text, settings.dateFormat))
            refuseEntry("Illegal date entered");
    }
    endClockEntry();
}

void editDosTime()
{
    char text[10];
    const char* prompt = settings.timeFormat == 0 ? "Enter New Time:  (12 Hour Format HH:MM) (AM or PM)"
                                                  : "Enter New Time: (24 Hour Format HH:MM)";
    {
        const ClockHeldStill stillClock;
        if (readClockEntry(prompt, text) == 1 && !setTimeFromEntry(text, settings.timeFormat))
            refuseEntry("Illegal time entered");
    }
    endClockEntry();
}
