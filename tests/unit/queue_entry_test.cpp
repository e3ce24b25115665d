// Queueing a memo: the typed date and time, the comparisons with today and
// now, and the Q Msg command of the QUEUE menu with its prompts, refusals,
// the same-time question and each entry's own copies.
#include <cstring>
#include <string>

#include "directory/directory.h"
#include "directory/recipients.h"
#include "directory/records.h"
#include "harness.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "queue/due_time.h"
#include "queue/queue_list.h"
#include "queue/queue_menu.h"
#include "queue_test_support.h"
#include "screen/screen.h"

// A typed date is stored as its decimal digits packed into hex, so "12/25/26" gives month 0x12,
// day 0x25 and year 0x26, not 12, 25 and 26. Format 0 reads the month first and format 1 the day
// first, which is why "25/12/95" is legal in one row and refused in another.
TEST(DueTimeReading, DatesAreDecimalAndReal)
{
    // The defaults let a refused row stop after its legal flag; its date fields are not looked at.
    const struct {
        const char* typed;
        int dateFormat;
        bool legal;
        uint16_t month = 0, day = 0, year = 0;
    } cases[] = {
        {"12/25/26", 0, true, 0x12, 0x25, 0x26},
        {"1/5/27", 0, true, 0x01, 0x05, 0x27},
        {"12 25 26", 0, true, 0x12, 0x25, 0x26},
        {"25/12/95", 1, true, 0x12, 0x25, 0x95},
        {"02/29/28", 0, true, 0x02, 0x29, 0x28},  // a leap year
        {"2/29/00", 0, true, 0x02, 0x29, 0x00},   // 2000 was one too
        {"2/29/27", 0, false},
        {"02/31/27", 0, false},
        {"31/04/27", 1, false},
        {"13/01/95", 0, false},
        {"25/12/95", 0, false},  // month 25 in the MM/DD/YY order
        {"00/00/27", 0, false},
        {"1a/05/27", 0, false},
        {"12/25", 0, false},
        {"12/25/26/1", 0, false},
        {"123/1/27", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        // A new date for each row keeps a value read for an earlier row from satisfying this one.
        DueDate date;
        EXPECT_EQ(readDueDate(c.typed, c.dateFormat, date), c.legal ? 1 : 0) << c.typed;
        if (!c.legal) continue;
        EXPECT_EQ(date.month, c.month) << c.typed;
        EXPECT_EQ(date.day, c.day) << c.typed;
        EXPECT_EQ(date.year, c.year) << c.typed;
    }
}

// The hour is kept as typed and may run from 0 to 23 even beside am or pm: "15:00 PM" reads as
// hour 15, and nothing is converted here. Format 0 insists on the am/pm part, while format 1 takes
// a time with or without it but still refuses a malformed one.
TEST(DueTimeReading, TimesInBothFormats)
{
    const struct {
        const char* typed;
        int timeFormat;
        bool legal;
        int hour = 0, minute = 0;
        const char* ampm = "";
    } cases[] = {
        {"9:00 pm", 0, true, 9, 0, "pm"},
        {"12:30 AM", 0, true, 12, 30, "AM"},
        {"15:00 PM", 0, true, 15, 0, "PM"},
        {"9/15/am", 0, true, 9, 15, "am"},
        {"9:00pm", 0, false},  // the am/pm part must stand apart
        {"9:00", 0, false},
        {"9:00 xm", 0, false},
        {"24:00 PM", 0, false},
        {"9:60 am", 0, false},
        {"9:0x am", 0, false},
        {"x9:00 am", 0, false},
        {"9:000 am", 0, false},
        {"109:00 am", 0, false},
        {"21:00", 1, true, 21, 0, ""},
        {"12:00", 1, true, 12, 0, ""},
        {"9:00 pm", 1, true, 9, 0, "pm"},  // the am/pm part counts in the 24-hour format too
        {"21:05 PM", 1, true, 21, 5, "PM"},
        {"12:30 am", 1, true, 12, 30, "am"},
        {"9:00pm", 1, false},  // not 9:00 with its "pm" lost
        {"9:00 xm", 1, false},
        {"9:00 p", 1, false},
        {"7", 1, true, 7, 0, ""},  // a missing minute is 0
        {"24:00", 1, false},
    };
    for (const auto& c : cases) {
        // The format belongs in the trace because "9:00 pm" and others stand in the table once for
        // each format.
        SCOPED_TRACE(std::string(c.typed) + (c.timeFormat ? " (24-hour)" : " (12-hour)"));
        DueTime time;
        EXPECT_EQ(readDueTime(c.typed, c.timeFormat, time), c.legal ? 1 : 0);
        if (!c.legal) continue;
        EXPECT_EQ(time.hour, c.hour);
        EXPECT_EQ(time.minute, c.minute);
        // The comparison is by exact letters, so "am" and "AM" have to come back in the case they
        // were typed.
        EXPECT_STREQ(time.ampm, c.ampm);
    }
}

// Adds nothing to HeadlessTest but a suite name. The comparisons depend on the program clock,
// which each test sets for itself; the reading tests above need no clock and do without a fixture.
class QueueClock : public HeadlessTest {};

// The result is 1 for a later day, 0 for today and -1 for an earlier one. Two-digit years must be
// widened before comparing: 0x95 counts as 1995 and 0x00 as 2000, both past, while 0x89 lies ahead
// as 2089. Comparing the bare digits would put 95 after 26.
TEST_F(QueueClock, ComparedWithTodayByFullYears)
{
    // The clock is set with plain numbers while the table holds packed digits, so 16 here and 0x16
    // below are the same day.
    setProgramClock(2026, 12, 16, 12, 30);
    const struct {
        uint16_t year, month, day;
        int expected;
    } cases[] = {
        {0x26, 0x12, 0x16, 0},  {0x26, 0x12, 0x17, 1},  {0x26, 0x12, 0x15, -1}, {0x27, 0x01, 0x01, 1},
        {0x26, 0x11, 0x30, -1}, {0x95, 0x12, 0x31, -1}, {0x00, 0x01, 0x01, -1}, {0x89, 0x01, 0x01, 1},
    };
    // Printing in hex shows the packed digits as a person reads them: year 0x26 appears as 26, not
    // as 38.
    for (const auto& c : cases)
        EXPECT_EQ(compareWithToday(c.year, c.month, c.day), c.expected) << std::hex << c.year << c.month << c.day;
}

// Both sides have to be on a 24-hour scale. PM adds 12 to an hour below 12, so 0:30 PM equals
// 12:30 now; 12 PM stays 12 and 12 AM becomes 0. An hour that is already past 12 is left alone, so
// 15:00 comes after 12:30 with AM, PM or nothing beside it.
TEST_F(QueueClock, ComparedWithNowInTwelveAndTwentyFourHours)
{
    setProgramClock(2026, 12, 16, 12, 30);  // half past noon
    const struct {
        int hour, minute;
        const char* ampm;
        int expected;
    } cases[] = {
        {12, 30, "PM", 0}, {12, 30, "pm", 0},  {12, 30, "AM", -1},  // 12:30 AM is half past midnight
        {12, 30, "", 0},                                            // a 24-hour noon stays noon
        {12, 31, "Pm", 1}, {12, 29, "PM", -1}, {11, 59, "am", -1}, {0, 30, "PM", 0},
        {15, 0, "AM", 1},  {15, 0, "PM", 1},   {1, 0, "PM", 1},    {13, 0, "", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareWithNow(static_cast<int16_t>(c.hour), static_cast<int16_t>(c.minute), c.ampm), c.expected)
            << c.hour << ":" << c.minute << " " << c.ampm;
    // From midnight the two twelves change places: 12:30 AM is now, and 12:30 PM is twelve hours
    // ahead. If 12 AM were left as 12, the first check would give 1.
    setProgramClock(2026, 12, 16, 0, 30);  // half past midnight
    EXPECT_EQ(compareWithNow(12, 30, "AM"), 0);
    EXPECT_EQ(compareWithNow(12, 30, "PM"), 1);
}

// Gives each test four known users, a two-line memo and a morning clock. A test marks recipients
// with select(), feeds the keys through queue(), then looks at the screen, the recorded status
// lines and sendQueue.
class QueueMessage : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // The file has to exist before loadDirectory() reads it. A "?" in the middle place means
        // no middle name, so the prompts say "Ann Lee" but "Cy Q Dee".
        writeFile("USER.IDX",
                  "Ann ? Lee 5550001 3\r\nBob ? Ray 5550002 2\r\nCy Q Dee 5550003 3\r\nDi ? Fox 5550004 3\r\n");
        loadDirectory();
        // The tests count on this moment: on 12/16/26, 9:30 am is refused as no longer ahead and
        // 9:31 am is the first minute taken.
        setProgramClock(2026, 12, 16, 9, 30);
        copyField(messageForm.messageText, "Call 555-0199\nre lunch");
        // Prompts replace one another on row 24, so the history is what lets a test ask about one
        // that is already gone.
        keepStatusHistory();
    }
    // Sets marks and clears none, so repeated calls add up. A name that is not in the directory is
    // passed over without an error.
    void select(std::initializer_list<const char*> firstNames)
    {
        for (DirectoryEntry* e = userDirectory.head; e; e = e->next)
            for (const char* name : firstNames)
                if (std::strcmp(e->firstName, name) == 0) e->selected = 1;
    }
    // True means the command came to its own end. False means the keys ran out while it was still
    // waiting, which leaves the prompt on the screen for the test to examine.
    bool queue(const std::string& keys)
    {
        typeOneByOne(keys, 10);
        return run([] { queueMessage(messageForm.messageText); });
    }
    // Counts whole status lines that equal the text, so a prompt that was shown twice is told from
    // one shown once.
    int timesShown(const std::string& text) const
    {
        int n = 0;
        for (const std::string& s : statuses) n += s == text;
        return n;
    }
};

TEST_F(QueueMessage, ThreeRecipientsAndTheSameTimeForAll)
{
    select({"Ann", "Cy", "Di"});
    // With no keys at all the command stops at its first prompt, which the next checks look at.
    EXPECT_FALSE(queue(""));
    const std::string datePrompt = "Enter date (MM/DD/YY) to send the message to Ann Lee";
    EXPECT_EQ(trimmedRow(24), datePrompt);
    // The prompt fills columns 0 to 51, column 52 stays blank, and typing starts in column 53.
    EXPECT_EQ(video.cursorCol, static_cast<int>(datePrompt.size()) + 1);
    EXPECT_TRUE(cursorVisible(video));

    // The first run already recorded Ann's date prompt, so the history is emptied along with the
    // queue. The recipients stay marked and need no second select().
    resetQueueState();
    statuses.clear();
    EXPECT_TRUE(queue("12/17/26\r"
                      "9:00 pm\r"
                      "y"));
    EXPECT_TRUE(showed("Enter time (HH:MM (am or pm)) to send the message to Ann Lee"));
    EXPECT_TRUE(showed("Make all entries in the queue the same date and time (Y or N)"));
    // Answering "y" gives Cy and Di the date and time typed for Ann, so no prompt with Cy's name
    // may appear.
    EXPECT_FALSE(showed("Enter date (MM/DD/YY) to send the message to Cy Q Dee"));
    EXPECT_EQ(trimmedRow(24), "Messages Queued");
    EXPECT_FALSE(cursorVisible(video));
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Ann", "Cy", "Di"}));
    for (const QueueEntry* e = sendQueue.list; e; e = e->next) {
        EXPECT_EQ(e->month, 0x12);
        EXPECT_EQ(e->day, 0x17);
        EXPECT_EQ(e->year, 0x26);
        EXPECT_EQ(e->hour, 9);
        EXPECT_EQ(e->minute, 0);
        EXPECT_STREQ(e->ampm, "pm");
        EXPECT_STREQ(e->text, "Call 555-0199\nre lunch");
    }
    EXPECT_EQ(countRecipients(), 3);  // queueing leaves the memo's recipients marked
}

// After "n" the remaining recipients are prompted one by one, and the question is not repeated
// once Bob's time is in. The keys are grouped as Ann's date, time and answer, then a date and time
// for Bob and for Cy.
TEST_F(QueueMessage, AnswerNoAsksEachRecipientOnce)
{
    select({"Ann", "Bob", "Cy"});
    EXPECT_TRUE(queue("12/17/26\r9:00 pm\rn"
                      "1/2/27\r10:15 am\r"
                      "12/31/26\r11:59 PM\r"));
    EXPECT_EQ(timesShown("Make all entries in the queue the same date and time (Y or N)"), 1);
    EXPECT_TRUE(showed("Enter date (MM/DD/YY) to send the message to Bob Ray"));
    EXPECT_TRUE(showed("Enter time (HH:MM (am or pm)) to send the message to Cy Q Dee"));
    ASSERT_EQ(queueLength(), 3);
    // Entries stand in recipient order, Ann, Bob, Cy, so the second is Bob's and the third Cy's.
    const QueueEntry* bob = sendQueue.list->next;
    EXPECT_EQ(bob->month, 0x01);
    EXPECT_EQ(bob->year, 0x27);
    EXPECT_EQ(bob->hour, 10);
    EXPECT_EQ(sendQueue.list->next->next->minute, 59);
    EXPECT_EQ(trimmedRow(24), "Messages Queued");
}

// With a single recipient there is nobody to share the time with, so the question is skipped and
// the closing line is in the singular.
TEST_F(QueueMessage, OneRecipientIsQueuedWithoutTheQuestion)
{
    select({"Bob"});
    EXPECT_TRUE(queue("12/16/26\r9:31 am\r"));  // a minute from now
    EXPECT_FALSE(showed("Make all entries in the queue the same date and time (Y or N)"));
    EXPECT_EQ(trimmedRow(24), "Message Queued");
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Bob"}));
}

// The command must return without waiting for a key: no keys are typed, so any prompt would make
// the run end false.
TEST_F(QueueMessage, NobodySelectedQueuesNothingAndSaysNothing)
{
    EXPECT_TRUE(queue(""));
    EXPECT_EQ(sendQueue.list, nullptr);
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(QueueMessage, IllegalDatesAndTimesAreRefusedAndAskedAgain)
{
    const char* const illegalDate = "Illegal date entered Strike Any Key When Ready ...";
    const char* const illegalTime = "Illegal time entered Strike Any Key When Ready ...";
    // A refused date asks for the date again, a refused time for the time.
    const struct {
        // The first try, the refusal it must bring, and the keys that then succeed. After a
        // refused time only a time follows, because the date already accepted is kept; the
        // expected day 0x16 in those rows comes from the first try.
        std::string typed;
        const char* refusal;
        std::string then;
        uint16_t day;
    } cases[] = {
        {"12/15/26\r", illegalDate, "12/17/26\r9:00 am\r", 0x17},  // yesterday
        {"12/25/95\r", illegalDate, "12/17/26\r9:00 am\r", 0x17},  // 1995
        {"02/30/27\r", illegalDate, "12/17/26\r9:00 am\r", 0x17},
        {"12/16/26\r9:30 am\r", illegalTime, "9:31 am\r", 0x16},  // this very minute
        {"12/16/26\r9:00 am\r", illegalTime, "9:31 am\r", 0x16},  // already past
        {"12/16/26\r10:00am\r", illegalTime, "10:00 am\r", 0x16},
        {"12/17/26\r9:00\r", illegalTime, "9:00 am\r", 0x17},  // the same time on a later day is taken
    };
    // One call serves all rows, since queueing leaves Ann marked.
    select({"Ann"});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        resetQueueState();
        statuses.clear();
        // The beep count runs on from row to row, so each row measures its own difference.
        const int beeps = machine.beeps;
        // The "x" is the key that the refusal waits for. It is used up there and does not become
        // the first letter of the next entry.
        EXPECT_TRUE(queue(c.typed + "x" + c.then)) << c.typed;
        EXPECT_TRUE(showed(c.refusal)) << c.typed;
        EXPECT_EQ(machine.beeps - beeps, 1) << c.typed;
        ASSERT_EQ(queueLength(), 1) << c.typed;
        EXPECT_EQ(sendQueue.list->day, c.day) << c.typed;
        EXPECT_EQ(trimmedRow(24), "Message Queued");
    }
}

// The settings change both the prompts and the reading: "25/12/26" has its day first yet is stored
// with month 0x12 and day 0x25. "12:00" without am or pm is noon, still ahead of the 9:30 clock,
// and the entry's am/pm part stays empty.
TEST_F(QueueMessage, TwentyFourHourTimesAndDayFirstDates)
{
    settings.timeFormat = 1;
    settings.dateFormat = 1;
    select({"Ann"});
    EXPECT_TRUE(queue("25/12/26\r12:00\r"));
    EXPECT_TRUE(showed("Enter date (DD/MM/YY) to send the message to Ann Lee"));
    EXPECT_TRUE(showed("Enter time (HH:MM) to send the message to Ann Lee"));
    ASSERT_EQ(queueLength(), 1);
    EXPECT_EQ(sendQueue.list->month, 0x12);
    EXPECT_EQ(sendQueue.list->day, 0x25);
    EXPECT_EQ(sendQueue.list->hour, 12);
    EXPECT_STREQ(sendQueue.list->ampm, "");
}

TEST_F(QueueMessage, ATwentyFourHourEntryKeepsItsAmOrPm)
{
    // At 9:30 in the morning: "9:00 pm" is tonight, listed as typed and due
    // at 21:00; "9:00 am" is already past.
    settings.timeFormat = 1;
    settings.dateFormat = 1;
    select({"Ann"});
    EXPECT_TRUE(queue("16/12/26\r9:00 am\rx9:00 pm\r"));
    EXPECT_TRUE(showed("Illegal time entered Strike Any Key When Ready ..."));
    ASSERT_EQ(queueLength(), 1);
    EXPECT_EQ(sendQueue.list->hour, 9);
    EXPECT_STREQ(sendQueue.list->ampm, "pm");
    // Draws the entry on row 0, where the date begins in column 31. The line shows "PM" in
    // capitals although the entry itself keeps "pm" as typed.
    showQueueLine(*sendQueue.list, 0, queueListMode);
    EXPECT_EQ(textAt(0, 31, 18), "16/12/26   9:00 PM");
    // One minute on either side of the change shows that hour 9 with "pm" is taken as 21:00 when
    // the entry falls due.
    setProgramClock(2026, 12, 16, 20, 59);
    EXPECT_FALSE(queueEntryDue(*sendQueue.list));
    setProgramClock(2026, 12, 16, 21, 0);
    EXPECT_TRUE(queueEntryDue(*sendQueue.list));
}

TEST_F(QueueMessage, EscapeAsksWhetherToAbortAndKeepsWhatWasQueued)
{
    select({"Ann", "Bob", "Cy"});
    // Esc then "n" goes on with the same prompt; Esc then "y" at Bob's time gives up.
    EXPECT_TRUE(queue(keys::Esc + "n12/17/26\r" + keys::Esc + "n9:00 am\rn12/18/26\r" + keys::Esc + "y"));
    EXPECT_TRUE(showed("Do you wish to abort? (Y or N)"));
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Ann"}));
    EXPECT_NE(trimmedRow(24), "Messages Queued");
}

// An entry has to own its text and recipient. The memo is overwritten and the directory freed
// after queueing, so an entry that merely pointed at either would now show "changed" or read freed
// memory.
TEST_F(QueueMessage, EachEntryKeepsItsOwnRecipientAndText)
{
    select({"Ann"});
    ASSERT_TRUE(queue("12/17/26\r9:00 am\r"));
    copyField(messageForm.messageText, "changed");
    freeDirectory();  // users added or deleted rebuild the directory
    loadDirectory();
    ASSERT_EQ(queueLength(), 1);
    EXPECT_STREQ(sendQueue.list->text, "Call 555-0199\nre lunch");
    EXPECT_STREQ(sendQueue.list->recipient.lastName, "Lee");
    EXPECT_STREQ(sendQueue.list->recipient.pagerNumber, "5550001");
    EXPECT_EQ(sendQueue.list->recipient.pagerType, pagerAlpha);
}

TEST_F(QueueMessage, MemoryFullAddsNothingAndKeepsWhatWasMade)
{
    select({"Ann", "Bob"});
    // One allocation is allowed, enough for Ann's entry; the one for Bob fails. The command still
    // ends by itself, with "Memory full" in place of the usual closing line.
    recordHeap.allocationBudget = 1;
    EXPECT_TRUE(queue("12/17/26\r9:00 am\ry"));
    EXPECT_EQ(trimmedRow(24), "Memory full");
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Ann"}));
}

TEST_F(QueueMessage, TheQueueMenuOnTheMessageScreen)
{
    // Fills in the form from the keyboard: "lee" finds Ann Lee and "Hi" becomes the text, as the
    // queued entry shows further down. F6 then opens the QUEUE menu.
    const std::string memo = "lee\r\rPat\rHi" + keys::CtrlZ;
    type(memo + keys::F6);
    EXPECT_FALSE(run([] { messageScreen(4); }));
    EXPECT_EQ(textAt(22, 2, 6), "QUEUE:");
    EXPECT_EQ(textAt(22, 10, 4), " F1 ");
    EXPECT_EQ(attrAt(22, 10), promptAttribute());
    EXPECT_EQ(textAt(23, 10, 28), "Q Msg   List    Q Del   Exit");
    EXPECT_EQ(textAt(22, 42, 20), std::string(20, ' '));  // nothing left of the message key bar

    // The second run starts over from a fresh state, so the directory and clock that SetUp()
    // prepared have to be put back first.
    resetProgramState();
    loadDirectory();
    setProgramClock(2026, 12, 16, 9, 30);
    // A letter and an unused key beep; Q Msg queues for Ann; Exit brings the
    // message key bar back.
    type(memo + keys::F6 + "x" + keys::F9 + keys::F1 + "12/17/26\r9:00 am\r" + keys::F4);
    // False again, because F4 leaves only the menu: the message screen goes on waiting, and its
    // key bar can be checked.
    EXPECT_FALSE(run([] { messageScreen(4); }));
    EXPECT_EQ(machine.beeps, 2);
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Ann"}));
    EXPECT_STREQ(sendQueue.list->text, "Hi");
    EXPECT_EQ(textAt(23, 10, 4), "Make");
    EXPECT_EQ(textAt(23, 50, 5), "Queue");
}

// In full the prompt would take 97 characters. It is cut after column 69, column 70 stays blank,
// and "9:00 am" fits in columns 71 to 77.
TEST_F(QueueMessage, ALongNameLeavesRoomForTheEntry)
{
    writeFile("USER.IDX", "Bartholomew Fitzgerald Fitzwilliamson-Smythe 5550001 3\r\n");
    loadDirectory();
    select({"Bartholomew"});
    // Without a final Enter the time stays on the row as typed, where the checks can see it.
    EXPECT_FALSE(queue("12/17/26\r9:00 am"));
    EXPECT_EQ(textAt(24, 0, 70), "Enter time (HH:MM (am or pm)) to send the message to Bartholomew Fitzg");
    EXPECT_EQ(textAt(24, 71, 7), "9:00 am");
}
