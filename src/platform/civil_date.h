// Conversions between civil dates and day numbers (days since 1970-01-01,
// proleptic Gregorian), for the clocks.
#pragma once

#include <cstdint>

int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);
// The days of the month (1 to 12) in that year, leap years counted.
int daysInMonth(int year, int month);
