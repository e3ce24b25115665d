// The dispatcher against the scripted modem and host in virtual time: due
// Alpha entries on one call, Numeric and Tone entries through the pager
// dial, failed calls, entries that are not due, and the idle main menu.
#include <cstring>

#include "app/main_loop.h"
#include "message/message_form.h"
#include "paging/tap_session.h"
#include "paging_fixture.h"
#include "platform/wait.h"
#include "queue/dispatch.h"
#include "queue_test_support.h"
#include "screen/clock.h"

using namespace tap;

namespace {

// Takes the checksum from the program's own blockChecksum, so these tests settle which blocks go
// out and in what order, while a wrong checksum would pass unnoticed here. pageBlock in the
// fixture header is the one to use with a checksum written out by hand.
std::string blockFor(const std::string& pager, const std::string& text)
{
    std::string bytes = STX + pager + "\r" + text + "\r" + ETX;
    // Exactly three characters with no room for a terminator, hence the explicit length where the
    // string is made.
    char checksum[3];
    blockChecksum(bytes.data(), static_cast<int>(bytes.size()), checksum);
    return bytes + std::string(checksum, 3) + "\r";
}

// The texts must match the queued ones byte for byte: the peer answers only once it finds the
// whole block in what was written.
const std::string annBlock = blockFor("5550001", "HELLO");
const std::string cyBlock = blockFor("5550003", "LUNCH AT 1");

}  // namespace

// Sets the clock to 9:30 on December 16, 2026 and keeps two sets of people apart. The plain
// members ann, cy and nat only serve to make queue entries; bob and annInDirectory stand in the
// directory as bystanders that a run must neither page nor change.
class QueueDispatch : public PagingTest {
protected:
    void SetUp() override
    {
        PagingTest::SetUp();
        setProgramClock(2026, 12, 16, 9, 30);
        ann = makeUser("Ann", "Lee", "5550001", pagerAlpha);
        cy = makeUser("Cy", "Dee", "5550003", pagerAlpha);
        nat = makeUser("Nat", "Numeric", "5552222", pagerNumeric);
        // The memo left on the message screen: its recipient is still marked.
        bob = addUser("Bob", "Ray", "5550009", pagerAlpha, 1);
        // Same name and number as the queued Ann, but not selected: a run that marked the
        // directory's entry in order to page her would show up in its selected or delivered field.
        annInDirectory = addUser("Ann", "Lee", "5550001", pagerAlpha, 0);
        copyField(messageForm.messageText, "the memo on the screen");
    }
    bool dispatch()
    {
        // True means that the pass came to its end without waiting for a key nobody typed.
        return run([] { dispatchQueue(messageForm.fromText); });
    }
    // Today at the time, in the 12-hour form.
    QueueEntry* queueToday(const DirectoryEntry& user, int hour, int minute, const char* text)
    {
        // The date goes in as hexadecimal digits that read like the decimal ones (0x12, 0x16,
        // 0x26), but hour and minute are ordinary numbers. The half of the day is fixed to "am",
        // so an afternoon entry has to call queueFor itself.
        return queueFor(user, 0x12, 0x16, 0x26, hour, minute, "am", text);
    }
    // Scripts five exchanges: reset, initialisation, dial, the wake-up return and the logon. Steps
    // are taken in order, so this has to come before the blocks expected on the call.
    void expectCallUp()
    {
        expectModemReady();
        expectDial("1");
        expectLogon();
    }

    DirectoryEntry ann, cy, nat;
    DirectoryEntry* bob = nullptr;
    DirectoryEntry* annInDirectory = nullptr;
};

TEST_F(QueueDispatch, DueAlphaEntriesGoOnOneCallEachToItsOwnRecipient)
{
    // Due at exactly the clock's minute, which pins the comparison as inclusive.
    queueToday(ann, 9, 30, "HELLO");     // this minute
    queueToday(cy, 9, 1, "LUNCH AT 1");  // earlier today
    expectCallUp();
    expect(annBlock, ACK);
    expect(cyBlock, ACK);
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(occurrences(" 5551234\r"), 1);
    EXPECT_EQ(occurrences(logon), 1);
    // Equality up to the end of the output also shows that nothing is written between the two
    // blocks or after the last one; the call ends by dropping DTR, counted next.
    EXPECT_EQ(sentFrom(annBlock), annBlock + cyBlock);
    EXPECT_EQ(modem.dtrDrops, 1);
    EXPECT_EQ(trimmedRow(24), "Page Sent to Cy Dee");
    EXPECT_EQ(sendQueue.list, nullptr);
    // Nobody else was paged, and the directory is as it was.
    EXPECT_EQ(occurrences("5550009"), 0);
    EXPECT_EQ(userDirectory.head, bob);
    EXPECT_EQ(bob->selected, 1);
    EXPECT_EQ(annInDirectory->selected, 0);
    EXPECT_EQ(annInDirectory->delivered, 0);
    EXPECT_STREQ(messageForm.messageText, "the memo on the screen");
    EXPECT_FALSE(cursorVisible(video));
}

// Each entry that stays fails in one way: a later hour, a later date with an earlier hour, an
// earlier date, and the same 9:30 in the other half of the day. Comparing the time alone, or the
// digits without am and pm, would send one of them.
TEST_F(QueueDispatch, OnlyEntriesOfTodayWhoseTimeHasComeGo)
{
    queueToday(ann, 9, 30, "HELLO");
    queueToday(cy, 10, 30, "later today");
    queueFor(nat, 0x12, 0x17, 0x26, 8, 0, "am", "tomorrow, earlier in the day");
    queueFor(cy, 0x12, 0x15, 0x26, 9, 0, "am", "yesterday");
    queueFor(cy, 0x12, 0x16, 0x26, 9, 30, "pm", "tonight");
    expectCallUp();
    expect(annBlock, ACK);
    ASSERT_TRUE(dispatch());
    // Every block opens with STX, so a single one in the whole output means a single page, whoever
    // it was for.
    EXPECT_EQ(occurrences(std::string(1, STX[0])), 1);
    EXPECT_EQ(modem.dtrDrops, 1);
    ASSERT_EQ(queueLength(), 4);
    EXPECT_STREQ(sendQueue.list->text, "later today");
    EXPECT_STREQ(sendQueue.list->next->text, "tomorrow, earlier in the day");
    EXPECT_STREQ(sendQueue.list->next->next->text, "yesterday");  // stays until the operator deletes it
}

// The unchanged virtual clock matters as much as the silent modem: even a settling delay before
// finding that nothing is due would move it.
TEST_F(QueueDispatch, APassWithNothingDueDoesNoInputOrOutput)
{
    for (int i = 0; i < 200; ++i) queueFor(i % 2 ? ann : nat, 0x12, 0x17, 0x26, 9, 0, "am", "tomorrow");
    const VideoState before = video;
    const int64_t startMs = machine.nowMs;
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(modem.received(), "");
    EXPECT_TRUE(video == before);
    EXPECT_EQ(machine.nowMs, startMs);
    EXPECT_EQ(queueLength(), 200);
}

TEST_F(QueueDispatch, NumericAndToneEntriesGoThroughThePagerDialWithTheirOwnText)
{
    // Alpha, Numeric, Alpha, Tone all due: the Alpha entries share one call,
    // then the Numeric pager is dialled with the entry's text, then the Tone one.
    queueToday(ann, 9, 0, "HELLO");
    // Only the number inside the text is dialled: "Call 555-0199 re lunch" becomes 5550199 after
    // the commas and before the #. The Tone entry's "beep" adds nothing to its dial command.
    queueToday(nat, 9, 0, "Call 555-0199 re lunch");
    queueToday(cy, 9, 0, "LUNCH AT 1");
    queueToday(makeUser("Tom", "Tone", "5551111", pagerTone), 9, 0, "beep");
    expectCallUp();
    expect(annBlock, ACK);
    expect(cyBlock, ACK);
    expect("AT DT 5552222,,,5550199#;\r", "0\r", 3000);
    expect("AT DT 5551111;\r", "0\r", 3000);
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(sentFrom(annBlock), annBlock + cyBlock + "AT DT 5552222,,,5550199#;\rAT DT 5551111;\r");
    EXPECT_TRUE(showedInOrder({"Sending Message To Nat Numeric", "Hanging Up Modem - Please Wait ...",
                               "Sending Message To Tom Tone", "Hanging Up Modem - Please Wait ..."}));
    // One hang-up for the shared Alpha call and one for each of the two pager dials.
    EXPECT_EQ(modem.dtrDrops, 3);
    EXPECT_EQ(sendQueue.list, nullptr);
    EXPECT_STREQ(messageForm.messageText, "the memo on the screen");
    EXPECT_EQ(bob->selected, 1);
}

TEST_F(QueueDispatch, TheCallGoesFirstThenTheNumericPagersThenTheToneOnesWhateverTheQueuesOrder)
{
    // Queued in the reverse of the order expected on the line, so following the queue would fail.
    queueToday(makeUser("Tom", "Tone", "5551111", pagerTone), 9, 0, "beep");
    queueToday(nat, 9, 0, "Call 555-0199 re lunch");
    queueToday(ann, 9, 0, "HELLO");
    expectCallUp();
    expect(annBlock, ACK);
    expect("AT DT 5552222,,,5550199#;\r", "0\r");
    expect("AT DT 5551111;\r", "0\r");
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(sentFrom(annBlock), annBlock + "AT DT 5552222,,,5550199#;\rAT DT 5551111;\r");
    EXPECT_EQ(occurrences("ATZ\r"), 1);  // the modem made ready once, for the call
    EXPECT_EQ(sendQueue.list, nullptr);
}

TEST_F(QueueDispatch, AnEntryGivenUpLeavesTheCallToTheNextWithACountOfItsOwn)
{
    // Three failures give Ann's page up; Cy's goes on the same call, and its
    // one failure is its own.
    queueToday(ann, 9, 0, "HELLO");
    queueToday(cy, 9, 0, "LUNCH AT 1");
    expectCallUp();
    // The third NAK uses up Ann's tries. Were the count carried over, Cy's single NAK would be the
    // fourth failure and his block would not be sent a second time.
    for (int i = 0; i < 3; ++i) expect(annBlock, NAK);
    expect(cyBlock, NAK);
    expect(cyBlock, ACK);
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(occurrences(" 5551234\r"), 1);
    EXPECT_EQ(sentFrom(annBlock), annBlock + annBlock + annBlock + cyBlock + cyBlock);
    EXPECT_EQ(trimmedRow(24), "Page Sent to Cy Dee");
    EXPECT_EQ(modem.dtrDrops, 1);
    EXPECT_EQ(sendQueue.list, nullptr);
}

TEST_F(QueueDispatch, TheLogRecordsEachQueuedPageWithItsOwnTextAndTheFromLineGiven)
{
    settings.logEnabled = 1;
    copyField(settings.logDevice, "PAGER.LOG");
    // Differs from the "Pat" passed to dispatchQueue below, so a log line taken from the screen's
    // form would be caught.
    copyField(messageForm.fromText, "On the screen");
    queueToday(ann, 9, 0, "HELLO");
    queueToday(cy, 9, 0, "LUNCH AT 1");
    queueToday(nat, 9, 0, "Call 555-0199 re lunch");
    expectCallUp();
    expect(annBlock, ACK);
    expect(cyBlock, ACK);
    expect("AT DT 5552222,,,5550199#;\r", "0\r", 3000);
    ASSERT_TRUE(run([] { dispatchQueue("Pat"); }));
    const std::string log = readFile("PAGER.LOG");
    // The name and its 22 blanks fill 25 columns; the page's text follows on the next line.
    const std::string from = std::string(4, ' ') + "Pat" + std::string(22, ' ') + "\r\n  ";
    EXPECT_EQ(countOf(log, from), 3u) << log;
    EXPECT_NE(log.find("Ann Lee"), std::string::npos) << log;
    EXPECT_NE(log.find(from + "HELLO\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(from + "LUNCH AT 1\r\n"), std::string::npos) << log;
    // For a Numeric page the log holds the number picked out of the text, hyphen included,
    // although the hyphen is not dialled.
    EXPECT_NE(log.find(from + "555-0199\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("On the screen"), std::string::npos) << log;
}

TEST_F(QueueDispatch, ACallThatFailsEndsTheRunAndItsEntriesLeave)
{
    const struct {
        const char* why;
        std::function<void()> script;
        const char* status;
    } cases[] = {
        {"busy past the retries",
         [this] {
             expectModemReady();
             expectDial("7");
             expectDial("7");
         },
         "Maximum Retries Exceeded - Try Again Later"},
        {"no carrier",
         [this] {
             expectModemReady();
             expectDial("3");
         },
         "NO CARRIER"},
        {"no logon",
         [this] {
             expectModemReady();
             // No step follows the connect code, so the peer stays silent when the program asks
             // for the logon and the wait runs out in virtual time.
             expectDial("1");
         },
         "No Logon Response from Host Computer"},
        {"the host ends the call",
         [this] {
             expectCallUp();
             expect(annBlock, "Bye\r" + disconnect);
         },
         "Bye"},
    };
    for (const auto& c : cases) {
        restartScript();
        resetQueueState();
        // The cases share one modem, so hang-ups are counted from here.
        const int drops = modem.dtrDrops;
        queueToday(ann, 9, 0, "HELLO");
        queueToday(cy, 9, 0, "LUNCH AT 1");
        queueToday(cy, 11, 0, "not due");
        c.script();
        ASSERT_TRUE(dispatch()) << c.why;
        // Cy's entry is dropped without being tried: a failed call takes all the Alpha entries due
        // on it out of the queue, and only the one not yet due remains.
        EXPECT_EQ(occurrences(cyBlock), 0) << c.why;
        EXPECT_LE(occurrences(" 5551234\r"), 2) << c.why;
        EXPECT_EQ(trimmedRow(24), c.status) << c.why;
        EXPECT_EQ(modem.dtrDrops - drops, 1) << c.why;
        ASSERT_EQ(queueLength(), 1) << c.why;
        EXPECT_STREQ(sendQueue.list->text, "not due") << c.why;
    }
}

TEST_F(QueueDispatch, ABreakStopsTheRunNamesTheInterruptedPageAndHoldsTheRestAMinute)
{
    queueToday(ann, 9, 0, "HELLO");
    queueToday(cy, 9, 0, "LUNCH AT 1");
    queueToday(nat, 9, 0, "Call 555-0199");
    queueToday(cy, 11, 0, "not due");
    const auto heard = modem.onWrite;
    // Replaces the fixture's handler, so the very first write throws and neither the script nor
    // the list of writes sees it. The saved handler must be put back before the peer can answer
    // again.
    modem.onWrite = [](const std::string&) { throw BreakRestart{}; };
    EXPECT_THROW(dispatchQueue(messageForm.fromText), BreakRestart);  // at the first entry's modem reset
    // The break itself removes nothing; the interrupted entry leaves only in the next pass, which
    // reports it.
    EXPECT_EQ(queueLength(), 4);
    EXPECT_EQ(userDirectory.head, bob);
    EXPECT_STREQ(messageForm.messageText, "the memo on the screen");

    // The next pass in the same minute names the page the break cut short,
    // drops it and sends nothing.
    restartScript();
    modem.onWrite = heard;
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(trimmedRow(24), "Queue stopped by Break - page to Ann Lee may not have gone");
    EXPECT_EQ(modem.received(), "");
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Cy", "Nat", "Cy"}));

    // In the next minute the rest of the run goes.
    setProgramClock(2026, 12, 16, 9, 31);
    expectCallUp();
    expect(cyBlock, ACK);
    expect("AT DT 5552222,,,5550199#;\r", "0\r");
    ASSERT_TRUE(dispatch());
    EXPECT_EQ(occurrences(cyBlock), 1);
    EXPECT_EQ(occurrences("AT DT 5552222,,,5550199#;\r"), 1);
    ASSERT_EQ(queueLength(), 1);
    EXPECT_STREQ(sendQueue.list->text, "not due");
}

TEST_F(QueueDispatch, ABreakOnTheIdleMainMenuDoesNotDialTheRestOfTheRunAgainAtOnce)
{
    writeFile("NAME.IDX", "Pat Smith\r\n");
    queueToday(ann, 9, 0, "HELLO");
    queueToday(cy, 9, 0, "LUNCH AT 1");
    expectCallUp();
    // The empty reply still uses up this step, so the script moves on to the break's reset.
    expect(annBlock, "");           // the host keeps quiet: the break comes first
    expect("ATZ\r", "\r\nOK\r\n");  // the break's reset
    expectCallUp();                 // 9:31, the rest of the run
    expect(cyBlock, ACK);
    // The capture copies the old handler before the assignment replaces it, so the new one can
    // pass each chunk on without calling itself. The break is struck half a second after Ann's
    // block, while her answer is still awaited.
    modem.onWrite = [this, heard = modem.onWrite](const std::string& chunk) {
        heard(chunk);
        if (chunk == annBlock) machine.strikeBreakAfter(500);
    };
    // F6 ends the main loop at 90 seconds, half a minute after the held entries may go.
    typeAfter(90000, keys::F6);
    ASSERT_TRUE(run([] { mainLoop(); }));
    EXPECT_TRUE(showed("Queue stopped by Break - page to Ann Lee may not have gone"));
    const std::vector<int64_t> dials = writeTimesOf("AT DT 5551234\r");
    ASSERT_EQ(dials.size(), 2u);
    EXPECT_LT(dials[0], 60000);
    EXPECT_GE(dials[1], 60000);  // the clock stood at 9:30:00 when the loop began
    // Sent once, before the break: the interrupted page is not repeated with the rest of the run.
    EXPECT_EQ(occurrences(annBlock), 1);
    EXPECT_EQ(occurrences(cyBlock), 1);
    EXPECT_EQ(sendQueue.list, nullptr);
}

TEST_F(QueueDispatch, TheIdleMainMenuSendsAnEntryOnTheSecondItFallsDue)
{
    writeFile("NAME.IDX", "Pat Smith\r\n");
    queueToday(ann, 9, 31, "HELLO");  // a minute from now
    expectCallUp();
    expect(annBlock, ACK);
    typeAfter(90000, keys::F6);
    ASSERT_TRUE(run([] { mainLoop(); }));
    // Guards the front() calls below, which need at least one write.
    ASSERT_FALSE(writes.empty());
    // Nothing before 9:31; then the Send command, which starts with the
    // modem's one-second settling delay.
    EXPECT_GE(writes.front().first, 61000);
    EXPECT_LT(writes.front().first, 62000);
    // The first ATZ stands at the very start of the output, so nothing came before the reset.
    EXPECT_EQ(sentFrom("ATZ"), modem.received());
    EXPECT_EQ(occurrences(annBlock), 1);
    EXPECT_EQ(sendQueue.list, nullptr);
}
