// HOLD's time read as an instant on a fixed program clock, and the instants'
// text in the spool's files.
#include <gtest/gtest.h>

#include "gateway/hold_time.h"

// Feeds parseHoldUntil() a table of arguments, then checks that parseUtc() and formatUtc() undo
// each other. The first test uses both of those functions, one to set the clock and one to print
// the result, so a fault in them shows up there too.
TEST(HoldTime, HoldTextsBecomeInstants)
{
    // 2026-06-01 12:00:00 UTC; the program's clock reads two hours ahead.
    const ProgramClock clock{*parseUtc("2026-06-01T12:00:00Z"), 2 * 3600};
    // Without an offset the clock's two hours are taken off: 11:30:05 becomes 09:30:05 UTC. With
    // one the clock's lead plays no part: 11:30 at -0600 is 17:30 UTC. The furthest time accepted
    // is 366 days after the clock's instant; one minute more is refused.
    const struct {
        const char* name;
        const char* argument;
        const char* instant;  // nullptr: refused
    } cases[] = {
        {"twelve digits on the program's clock", "260805113005", "2026-08-05T09:30:05Z"},
        {"ten digits, the seconds 0", "2608051130", "2026-08-05T09:30:00Z"},
        {"an offset of hours and minutes", "260805113000 -0600", "2026-08-05T17:30:00Z"},
        {"an offset of hours", "2608051130 +05", "2026-08-05T06:30:00Z"},
        {"an offset east with minutes", "2608051130 +0530", "2026-08-05T06:00:00Z"},
        {"GMT itself", "2608051130 +0000", "2026-08-05T11:30:00Z"},
        {"blanks around", "  2608051130   -01  ", "2026-08-05T12:30:00Z"},
        {"a leap day", "2402291200 +00", "2024-02-29T12:00:00Z"},
        {"an instant already past is taken", "2001010000 +00", "2020-01-01T00:00:00Z"},
        {"90 to 99 are the 1990s", "9912312359 +00", "1999-12-31T23:59:00Z"},
        {"the last moment within a year ahead", "2706021200 +00", "2027-06-02T12:00:00Z"},
        {"more than a year ahead", "2706021201 +00", nullptr},
        {"no leap day in 2027", "2702291200", nullptr},
        {"month 13", "2613051130", nullptr},
        {"day 32", "2608321130", nullptr},
        {"hour 24", "2608052400", nullptr},
        {"minute 60", "2608051160", nullptr},
        {"second 60", "260805115960", nullptr},
        {"eleven digits", "26080511300", nullptr},
        {"six digits", "260805", nullptr},
        {"a letter", "26080511a0", nullptr},
        {"an offset without a sign", "2608051130 0600", nullptr},
        {"an offset of three digits", "2608051130 +060", nullptr},
        {"an offset past 14 hours", "2608051130 +1500", nullptr},
        {"offset minutes past 59", "2608051130 +0560", nullptr},
        {"a third word", "2608051130 +00 x", nullptr},
        {"nothing", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HoldUntil parsed = parseHoldUntil(c.argument, clock);
        // A refusal must do both: leave the instant empty and give a reason.
        if (!c.instant) {
            EXPECT_FALSE(parsed.utc) << formatUtc(parsed.utc.value_or(0));
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        // ASSERT, because the next line dereferences the optional; a failure here ends the whole
        // table.
        ASSERT_TRUE(parsed.utc) << parsed.error;
        EXPECT_EQ(formatUtc(*parsed.utc), c.instant);
    }
}

TEST(HoldTime, InstantsReadBackFromTheirText)
{
    // The last text lies one second before the epoch and reads as -1, so a negative number is a
    // valid instant, not a sign of failure.
    for (const char* text :
         {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2026-08-05T17:30:00Z", "1969-12-31T23:59:59Z"}) {
        SCOPED_TRACE(text);
        const std::optional<int64_t> utc = parseUtc(text);
        ASSERT_TRUE(utc);
        EXPECT_EQ(formatUtc(*utc), text);
    }
    // A fixed value is needed as well: a shift shared by both functions would cancel out in the
    // round trip.
    EXPECT_EQ(parseUtc("1970-01-01T00:01:00Z"), 60);
    for (const char* text : {"2026-08-05 17:30:00Z", "2026-08-05T17:30:00", "2026-02-30T00:00:00Z",
                             "2026-08-05T24:00:00Z", "2026-8-05T17:30:00Z", "x026-08-05T17:30:00Z", ""}) {
        SCOPED_TRACE(text);
        // Tests for an empty optional; an instant of 0 would count as accepted.
        EXPECT_FALSE(parseUtc(text));
    }
}
