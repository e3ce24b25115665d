// The clock kept by the timer tick: the date and time (date in BCD as the
// real-time clock gives it, time as ordinary numbers), the display texts
// timeText and dateText, and the flags that let screens stop or hold it.
#pragma once

#include <cstdint>

#include "screen/scoped_flag.h"

struct CurrentDateTimeRecord {
    uint16_t month = 0x01;   // BCD
    uint16_t day = 0x01;     // BCD
    uint16_t year = 0x1980;  // BCD, with century
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
};

// The clock's whole state. Every subsystem reads it (the log's and the
// printout's stamps, the queue's due times); only this module writes it: the
// tick, and the screens through the guards and functions below.
struct ClockState {
    CurrentDateTimeRecord currentDateTime;
    char timeText[24] = "";
    char dateText[32] = "";
    uint8_t enabled = 1;    // 0: stopped, the tick leaves date, time and texts as they are
    int16_t heldStill = 0;  // 1: the tick keeps time but draws nothing (the header is covered)
    int16_t tickHookInstalled = 0;
    uint8_t settingsScreenActive = 0;  // 1: the clock is drawn on the settings form, not in the header
    int16_t busy = 0;                  // a tick is being handled
};

extern ClockState clockState;

// Stops the clock for its time (the serial port's set-up, a Send): the tick
// neither reads nor draws it. It runs again afterwards.
class ClockStopped {
public:
    ClockStopped() : flag(clockState.enabled, 0, 1) {}

private:
    ScopedFlag<uint8_t> flag;
};

// Holds the clock still for its time, while a screen covers the header: it
// keeps time but is not drawn. It is drawn again afterwards.
class ClockHeldStill {
public:
    ClockHeldStill() : flag(clockState.heldStill, 1, 0) {}

private:
    ScopedFlag<int16_t> flag;
};

// Sends the clock to the settings form for its time, back to the header afterwards.
class ClockOnSettingsForm {
public:
    ClockOnSettingsForm() : flag(clockState.settingsScreenActive, 1, 0) {}

private:
    ScopedFlag<uint8_t> flag;
};

// For a screen that covers the header and returns to a caller whose screen
// covers it too: the clock stays held after it, until the caller that owns
// the header shows it again (showClockAgain, resumeClock).
void holdClockStill();
// The header is back: the clock is drawn from the next tick.
void showClockAgain();
// The header is back after commands that may have stopped or held the clock:
// it runs and is drawn again.
void resumeClock();

uint16_t toBcd(int value);
int fromBcd(uint16_t bcd);

void installTickHook();
void removeTickHook();
void clockTick();
void refreshClock();
void formatTimeText();
void formatDateText();

// Seeds the date part of CurrentDateTime from the program's clock.
void seedClockDate();

// The clock's texts on the screen: character bytes only.
void writeDateText();
void writeTimeText();
