/*
 * Runs the header clock against a simulated wall clock and checks its texts, the rows it draws and
 * the program's own date and time. A test either calls at(), which sets the machine's time and
 * refreshes directly, or installs the tick hook and lets delayMilliseconds move simulated time on
 * so that the ticks refresh. Both routes end in the shared clockState, whose date fields are BCD.
 * Format settings must be in place before the refresh that is to use them.
 */
#include "common/settings_record.h"
#include "harness.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/header_rows.h"
#include "screen/screen.h"

class Clock : public HeadlessTest {
protected:
    void at(int year, int month, int day, int hour, int minute, int second)
    {
        machine.setWallClock(year, month, day, hour, minute, second);
        // No real second equals -1, so the refresh cannot take the stored time for the current one
        // and skip its work.
        clockState.currentDateTime.second = -1;
        refreshClock();
    }
};

TEST_F(Clock, TwelveAndTwentyFourHourTexts)
{
    // In format 0 hour 0 reads as 12 AM and 13 as 1 PM; format 1 keeps the hour. Both texts end in
    // a space, which the exact comparison includes.
    const struct {
        int format, hour, minute, second;
        const char* text;
    } cases[] = {
        {0, 0, 15, 30, "12:15:30 AM "}, {0, 12, 0, 0, "12:00:00 PM "}, {0, 13, 5, 9, "1:05:09 PM "},
        {0, 9, 5, 7, "9:05:07 AM "},    {1, 0, 15, 30, "0:15:30 "},    {1, 23, 59, 59, "23:59:59 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        settings.timeFormat = static_cast<int16_t>(c.format);
        at(2026, 12, 16, c.hour, c.minute, c.second);
        EXPECT_STREQ(clockState.timeText, c.text);
    }
}

TEST_F(Clock, DateTextsInBothFormatsWithTheHeadersOwnMonthNames)
{
    at(1994, 1, 5, 10, 0, 0);
    EXPECT_STREQ(clockState.dateText, "January 5, 1994");
    // Each hex digit holds one decimal digit: 1994 is stored as 0x1994, not as 0x07CA.
    EXPECT_EQ(clockState.currentDateTime.year, 0x1994);
    EXPECT_EQ(clockState.currentDateTime.day, 0x05);
    settings.dateFormat = 1;
    at(1994, 1, 5, 10, 0, 0);
    EXPECT_STREQ(clockState.dateText, "5 January 1994");
    settings.dateFormat = 0;
    at(2026, 2, 14, 10, 0, 0);
    EXPECT_STREQ(clockState.dateText, "Feburary 14, 2026");
    EXPECT_EQ(clockState.currentDateTime.year, 0x2026);
}

TEST_F(Clock, TheTickDrawsUnderTheHeaderWithCharactersOnly)
{
    screenState.headerEndRow = 6;
    // Gives the date's cells a known attribute, which must still be there after the tick has
    // written its characters over the blanks.
    putText("                    ", 6, 50, 0x4E);
    installTickHook();
    machine.setWallClock(2026, 12, 16, 13, 5, 9);
    delayMilliseconds(1000);
    EXPECT_EQ(trimmedRow(6).substr(50), "December 16, 2026");
    EXPECT_EQ(trimmedRow(7).substr(50), "1:05:10 PM");
    EXPECT_EQ(attrAt(6, 50), 0x4E);
}

// A memo printed or logged the moment the main screen is up has its stamp:
// the clock's first refresh comes with the install, not a second later.
// Second 0 included: the program's record of the time starts at zero.
TEST_F(Clock, TheTextsAreCurrentFromTheInstall)
{
    const struct {
        int second;
        const char* time;
    } cases[] = {{9, "1:05:09 PM "}, {0, "1:05:00 PM "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // Takes the stored time back to zero, so the case with second 0 meets a record that
        // already equals it.
        resetProgramState();
        machine.setWallClock(2026, 12, 16, 13, 5, c.second);
        installTickHook();
        EXPECT_STREQ(clockState.dateText, "December 16, 2026") << c.time;
        EXPECT_STREQ(clockState.timeText, c.time);
    }
}

TEST_F(Clock, SuppressedClockKeepsTimeButDrawsNothing)
{
    // Set ahead of the install, because the install itself refreshes once.
    clockState.heldStill = 1;
    installTickHook();
    machine.setWallClock(2026, 12, 16, 8, 0, 0);
    delayMilliseconds(3000);
    EXPECT_EQ(clockState.currentDateTime.hour, 8);
    EXPECT_GE(clockState.currentDateTime.second, 2);
    EXPECT_EQ(row(1), std::string(80, ' '));
}

TEST_F(Clock, DisabledClockStandsStill)
{
    installTickHook();
    machine.setWallClock(2026, 12, 16, 8, 0, 0);
    delayMilliseconds(1500);
    const int16_t second = clockState.currentDateTime.second;
    const std::string text = clockState.timeText;
    clockState.enabled = 0;
    delayMilliseconds(5000);
    EXPECT_EQ(clockState.currentDateTime.second, second);
    EXPECT_EQ(clockState.timeText, text);
    clockState.enabled = 1;
    delayMilliseconds(1000);
    EXPECT_NE(clockState.currentDateTime.second, second);
}

TEST_F(Clock, AtMidnightTheDateChangesWithTheTime)
{
    installTickHook();
    machine.setWallClock(2026, 9, 30, 23, 59, 58);
    // Reaches 23:59:59, still the old day; the next 2000 ms lead to 00:00:01 on October 1.
    delayMilliseconds(1000);
    EXPECT_STREQ(clockState.dateText, "September 30, 2026");
    delayMilliseconds(2000);
    EXPECT_STREQ(clockState.dateText, "October 1, 2026");
    EXPECT_EQ(trimmedRow(1).substr(50), "October 1, 2026");  // the longer old text leaves no trace
}

TEST_F(Clock, SettingTheDateAndTimeMovesOnlyTheProgramsClock)
{
    machine.setWallClock(2026, 12, 16, 9, 30, 0);
    ASSERT_EQ(setDosDate(1999, 12, 31), 1);
    ASSERT_EQ(setDosTime(13, 30, 0), 1);
    DosDateTime t = dosNow();
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 30);
    // 61 seconds take 13:30:00 to 13:31:01, so the time that was set keeps running.
    delayMilliseconds(61000);
    EXPECT_EQ(dosNow().minute, 31);
    // A refused date or time returns 0 and leaves the earlier setting, 1999, in force.
    EXPECT_EQ(setDosDate(2026, 2, 30), 0);
    EXPECT_EQ(setDosTime(24, 0, 0), 0);
    EXPECT_EQ(dosNow().year, 1999);
    resetDosClockOffset();
    EXPECT_EQ(dosNow().year, 2026);
}

TEST(Bcd, RoundTrip)
{
    EXPECT_EQ(toBcd(1994), 0x1994);
    EXPECT_EQ(toBcd(5), 0x05);
    EXPECT_EQ(toBcd(0), 0);
    EXPECT_EQ(fromBcd(0x2026), 2026);
    EXPECT_EQ(fromBcd(0x12), 12);
}
