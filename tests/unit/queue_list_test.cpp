// The queue list from the main menu and the QUEUE menu: its lines, its
// scrolling, and the delete marks that take entries out when it is left.
#include <string>

#include "app/main_loop.h"
#include "harness.h"
#include "platform/keyboard.h"
#include "queue/queue_list.h"
#include "queue_test_support.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace {
// Shared by both modes; the delete list puts its own "D to delete entry" in front of it.
const char* const exitHint = "Strike Enter key to exit - cursor up and down keys to scroll";
}

// Tests fill the queue directly, without the prompts, then drive the list with list() and read the
// rows it drew.
class QueueList : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        setProgramClock(2026, 12, 16, 9, 30);
    }
    // True when Enter closed the list, false when the keys ran out with the list still up, which
    // is how a test gets to see its rows.
    bool list(int mode, const std::string& keys)
    {
        type(keys);
        return run([mode] { listQueue(mode); });
    }
    // Entries named Entry1 to EntryN.
    void queueNumbered(int n)
    {
        // Numbering starts at 1 and rows at 0, so in an unscrolled list Entry1 is on row 0 and
        // Entry23 on row 22.
        for (int i = 1; i <= n; ++i) {
            const std::string name = "Entry" + std::to_string(i);
            queueFor(makeUser(name.c_str(), "", "5550001", pagerAlpha), 0x12, 0x17, 0x26, 9, 0, "am", "text");
        }
    }
    // Takes the 31 columns in front of the date. Leading blanks stay, since column 0 holds the
    // delete mark and the name starts in column 3. On a blank row the search finds nothing, and
    // adding 1 to npos gives 0, so the result is empty.
    std::string nameOnRow(int r)
    {
        const std::string name = textAt(r, 0, 31);
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }
    // Something recognisable for the list to cover and to put back when it closes.
    void drawUnderneath() { putText("the screen underneath", 5, 10, screenAttribute()); }
};

TEST_F(QueueList, AnEmptyQueueSaysSoAndLeavesOnlyOnEnter)
{
    EXPECT_FALSE(list(queueListMode, ""));
    EXPECT_EQ(trimmedRow(0), "NO ENTRIES IN THE QUEUE");
    EXPECT_EQ(trimmedRow(24), exitHint);
    // The list holds the clock still while it is up, and the hold is still set after this run
    // because the list was never left.
    EXPECT_EQ(clockState.heldStill, 1);

    clearScreen();
    drawUnderneath();
    EXPECT_TRUE(list(queueListMode, "x" + keys::Down + keys::Enter));
    // The letter and the Down key beep once each, as there is no entry to move to, and neither
    // closes the list.
    EXPECT_EQ(machine.beeps, 2);
    EXPECT_EQ(textAt(5, 10, 21), "the screen underneath");
}

// The name gets 28 columns from column 3, so a long one runs right up to the date in column 31.
// Month, day and hour lose a leading zero while minute and year keep theirs: 0x01, 0x31, 0x05
// shows as 1/31/05. The text is cut at 25 characters, and its line break becomes a blank.
TEST_F(QueueList, EachLineShowsNameDateTimeAndText)
{
    const struct {
        DirectoryEntry user;
        uint16_t month, day, year;
        int hour, minute;
        const char* ampm;
        const char* text;
        int dateFormat;
        std::string line;
    } cases[] = {
        {makeUser("Ann", "Lee", "1", pagerAlpha), 0x12, 0x05, 0x26, 9, 5, "pm", "Call 555-0199\nre lunch", 0,
         "   Ann Lee                     12/5/26   9:05 PM    Call 555-0199 re lunch"},
        {makeUser("Ann", "Lee", "1", pagerAlpha), 0x12, 0x05, 0x26, 21, 0, "", "A text longer than twenty-five", 1,
         "   Ann Lee                     5/12/26   21:00      A text longer than twenty"},
        {makeUser("Bartholomew", "Fitzwilliamson-Smythe", "2", pagerNumeric), 0x01, 0x31, 0x05, 12, 30, "Am", "x", 0,
         "   Bartholomew Fitzwilliamson-S1/31/05   12:30 AM   x"},
        {makeUser("", "Solo", "3", pagerTone), 0x02, 0x01, 0x99, 7, 0, "AM", "", 0,
         "    Solo                       2/1/99   7:00 AM"},  // a one-off recipient: the name as composed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Emptying the queue puts each case's entry on row 0, with row 1 blank below it.
        resetQueueState();
        settings.dateFormat = static_cast<int16_t>(c.dateFormat);
        queueFor(c.user, c.month, c.day, c.year, c.hour, c.minute, c.ampm, c.text);
        EXPECT_FALSE(list(queueListMode, ""));
        EXPECT_EQ(trimmedRow(0), c.line);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(attrAt(0, 31), screenAttribute());
        EXPECT_EQ(trimmedRow(24), exitHint);
        EXPECT_EQ(video.cursorRow, 0);
        EXPECT_EQ(video.cursorCol, 0);
        EXPECT_TRUE(cursorVisible(video));
    }
}

// Entries use rows 0 to 22, row 23 stays blank and row 24 holds the hint, so 23 of the 30 are in
// view. Each list() call starts again from the top, which is why the key strings are built up and
// replayed whole.
TEST_F(QueueList, ThirtyEntriesScrollOneLineAtATime)
{
    queueNumbered(30);
    EXPECT_FALSE(list(queueListMode, ""));
    EXPECT_EQ(nameOnRow(0), "   Entry1");
    EXPECT_EQ(nameOnRow(22), "   Entry23");
    EXPECT_EQ(trimmedRow(23), "");

    std::string keys;
    for (int i = 0; i < 22; ++i) keys += keys::Down;  // to row 22, no scrolling
    EXPECT_FALSE(list(queueListMode, keys + keys::Down));
    EXPECT_EQ(nameOnRow(0), "   Entry2");
    EXPECT_EQ(nameOnRow(22), "   Entry24");
    EXPECT_EQ(video.cursorRow, 22);
    EXPECT_EQ(machine.beeps, 0);

    // Now 29 Downs: 22 to reach the bottom row and 7 that scroll, which brings Entry8 to row 0 and
    // Entry30 to row 22. The extra one has nowhere to go and beeps.
    for (int i = 0; i < 7; ++i) keys += keys::Down;  // the last entry on row 22, then one too many
    EXPECT_FALSE(list(queueListMode, keys + keys::Down));
    EXPECT_EQ(nameOnRow(0), "   Entry8");
    EXPECT_EQ(nameOnRow(22), "   Entry30");
    EXPECT_EQ(machine.beeps, 1);

    // Up from the bottom to row 0 moves the cursor only; one more scrolls back.
    std::string up;
    for (int i = 0; i < 22; ++i) up += keys::Up;
    EXPECT_FALSE(list(queueListMode, keys + up + keys::Up));
    EXPECT_EQ(nameOnRow(0), "   Entry7");
    EXPECT_EQ(nameOnRow(22), "   Entry29");
    EXPECT_EQ(video.cursorRow, 0);
}

// Down past the last entry is silent here, where the short list ends above row 22; at the bottom
// row of the long list it beeps. "d" marks nothing in this mode, so both entries survive Enter.
TEST_F(QueueList, TheFirstEntryBeepsOnUpAndAnyLetterBeepsInListMode)
{
    queueNumbered(2);
    EXPECT_TRUE(list(queueListMode, keys::Up + "d" + keys::F9 + keys::Down + keys::Down + keys::Enter));
    EXPECT_EQ(machine.beeps, 2);  // Up at the first entry, "d"; F9 and Down past the last entry do nothing
    EXPECT_EQ(queueLength(), 2);
}

TEST_F(QueueList, MarkedEntriesLeaveWhenTheDeleteListIsLeft)
{
    queueNumbered(4);
    // Entry1 and Entry3 marked; Entry2 marked and unmarked.
    const std::string marks = "D" + keys::Down + "d" + "d" + keys::Down + "D";
    EXPECT_FALSE(list(queueDeleteMode, marks));
    EXPECT_EQ(trimmedRow(24), std::string("D to delete entry ") + exitHint);
    EXPECT_EQ(textAt(0, 0, 1), "D");
    EXPECT_EQ(attrAt(0, 0), promptAttribute());
    EXPECT_EQ(textAt(1, 0, 1), " ");
    EXPECT_EQ(attrAt(1, 0), screenAttribute());
    EXPECT_EQ(textAt(2, 0, 1), "D");
    EXPECT_EQ(video.cursorRow, 2);
    EXPECT_EQ(video.cursorCol, 0);
    EXPECT_EQ(queueLength(), 4);  // nothing leaves before Enter

    // A new queue lets the same keys start from four unmarked entries, this time with Enter at the
    // end.
    resetQueueState();
    queueNumbered(4);
    clearScreen();
    drawUnderneath();
    EXPECT_TRUE(list(queueDeleteMode, marks + keys::Enter));
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Entry2", "Entry4"}));
    EXPECT_EQ(textAt(5, 10, 21), "the screen underneath");

    // A marked entry scrolled back into view still shows its mark.
    resetQueueState();
    queueNumbered(25);
    std::string keys = "D";
    // With 25 entries, 22 Downs reach row 22 and the 23rd scrolls Entry1 off the top; the 23 Ups
    // bring it back the same way. The mark therefore has to be kept with the entry, not just on
    // the screen.
    for (int i = 0; i < 23; ++i) keys += keys::Down;
    for (int i = 0; i < 23; ++i) keys += keys::Up;
    EXPECT_FALSE(list(queueDeleteMode, keys));
    EXPECT_EQ(textAt(0, 0, 9), "D  Entry1");
    EXPECT_EQ(attrAt(0, 0), promptAttribute());
}

TEST_F(QueueList, F5OnTheMainMenuListsTheQueue)
{
    queueNumbered(1);
    // Starts from a known value, so the zero checked after the command shows that the hold was
    // lifted again.
    clockState.heldStill = 0;
    type(keys::Enter);
    EXPECT_TRUE(run([] { runMainCommand(scan::f5); }));
    EXPECT_EQ(clockState.heldStill, 0);
    EXPECT_EQ(textAt(22, 2, 6), "MAIN: ");
    EXPECT_EQ(queueLength(), 1);

    type("x");
    // A value the clock hold does not take, so the check below fails if the callback never runs.
    int16_t suppressedInList = -1;
    // The hold has to be read while the list is still waiting for a key, since it is back to 0
    // once run() returns.
    machine.onKeysExhausted = [&] { suppressedInList = clockState.heldStill; };
    EXPECT_FALSE(run([] { runMainCommand(scan::f5); }));
    // The callback refers to a local variable of this test, so it must not stay behind in the
    // shared machine.
    machine.onKeysExhausted = nullptr;
    EXPECT_EQ(nameOnRow(0), "   Entry1");
    EXPECT_EQ(suppressedInList, 1);      // the header is covered while the list is up
    EXPECT_EQ(clockState.heldStill, 0);  // and uncovered when the run unwinds
}
