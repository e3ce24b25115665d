// The date and time typed for a queued memo: decimal parts only, a date that
// exists in the calendar, a time of day in the 12- or 24-hour format.
#pragma once

#include <cstdint>

struct DueDate {
    uint16_t month = 0;  // BCD
    uint16_t day = 0;    // BCD
    uint16_t year = 0;   // the two typed digits, BCD
};

struct DueTime {
    int16_t hour = 0;
    int16_t minute = 0;
    char ampm[3] = {};  // the first two characters of the am/pm part as typed; empty for a bare 24-hour time
};

// Reads "MM/DD/YY" (dateFormat 0) or "DD/MM/YY" (any other value), the parts
// split at blanks and "/", each of one or two decimal digits. 1 for a date
// that exists (years 00 to 89 are 20YY, 90 to 99 19YY), else 0.
int readDueDate(const char* text, int dateFormat, DueDate& date);

// Reads "HH:MM" and an am/pm part after a blank, ":" or "/", in either
// format: "9:00 pm" is 21:00 whatever the setting. The hour and the minute are
// one or two digits each; a missing one is 0. 1 when the hour is 0 to 23, the
// minute 0 to 59, and the am/pm part, which only the 24-hour format
// (timeFormat other than 0) may leave out, begins with "AM" or "PM" in
// either case; else 0.
int readDueTime(const char* text, int timeFormat, DueTime& time);
