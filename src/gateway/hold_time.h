// The time of SNPP's HOLD command as an instant. The program's clock is the
// local wall clock plus the offset the settings form sets; a HOLD time
// without a GMT offset is read on that clock, one with an offset is an
// instant of its own. Held pages keep instants (seconds since 1970 UTC), so
// that a restart, a change of the settings' offset or of the time zone does
// not move them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The program's clock at one moment.
struct ProgramClock {
    int64_t nowUtc = 0;         // seconds since 1970-01-01 00:00 UTC
    int32_t offsetSeconds = 0;  // how far the program's clock reads ahead of UTC
};

// How far ahead a page may be held.
constexpr int64_t maxHoldAheadSeconds = int64_t{366} * 86400;

struct HoldUntil {
    std::optional<int64_t> utc;  // the instant, or nothing when the text was refused
    std::string error;           // why it was refused
};

// Reads HOLD's argument: "YYMMDDHHMMSS" or "YYMMDDHHMM" (the seconds 0), the
// years 00 to 89 of the 2000s and 90 to 99 of the 1990s, then optionally a
// blank and a GMT offset "+HH", "-HH", "+HHMM" or "-HHMM". Refuses a date or
// time that does not exist and an instant more than maxHoldAheadSeconds
// after now; an instant already past is taken (the page goes at once).
HoldUntil parseHoldUntil(const std::string& argument, const ProgramClock& clock);

// "2026-08-05T17:30:00Z" for an instant, and back; nothing for a text not of
// exactly that form or a date that does not exist.
std::string formatUtc(int64_t utc);
std::optional<int64_t> parseUtc(const std::string& text);
