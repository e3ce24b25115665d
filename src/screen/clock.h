// The clock kept by the timer tick: CurrentDateTime (date in BCD as the
// real-time clock gives it, time as ordinary numbers), the display texts
// timeText and dateText, and the flags that let screens still or hide it.
#pragma once

#include <cstdint>

struct CurrentDateTimeRecord {
    uint16_t month = 0x01;   // BCD
    uint16_t day = 0x01;     // BCD
    uint16_t year = 0x1980;  // BCD, with century
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
};

extern CurrentDateTimeRecord currentDateTime;
extern char timeText[24];
extern char dateText[32];

extern uint8_t clockEnabled;
extern int16_t clockSuppressed;
extern int16_t tickHookInstalled;
extern uint8_t settingsScreenActive;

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
