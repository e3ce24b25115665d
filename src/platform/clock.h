// Time as the program sees it. Monotonic milliseconds drive every delay and
// time-out; the program's date and time are the backend's wall clock plus an offset
// that only the settings form changes, so the machine's clock is never set.
#pragma once

#include <cstdint>

struct DosDateTime {
    int year = 1980;  // with century
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

int64_t monotonicMs();

DosDateTime dosNow();

// Moves the program's clock so that it reads the given date (time of day kept)
// or time of day (date kept). Returns 0 for an impossible date or time and
// leaves the clock as it was.
int setDosDate(int year, int month, int day);
int setDosTime(int hour, int minute, int second);

// Milliseconds until the next whole second of the program's clock.
int64_t msToNextDosSecond();

// Forgets any offset set during the run (tests start from the backend's clock).
void resetDosClockOffset();
