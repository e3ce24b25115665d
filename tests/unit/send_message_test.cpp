// The Send command against the scripted modem and host in virtual time: the
// modem made ready, the call with its retries and logon, the hang-up, the
// tone and numeric delivery, the log.
#include <functional>

#include "message/message_form.h"
#include "paging/send_message.h"
#include "paging/tone_pages.h"
#include "paging_fixture.h"
#include "platform/wait.h"

using namespace tap;

namespace {
// The last argument is the TAP checksum of the block. Its bytes from STX to ETX add up to 755,
// which is 2F3h, and each hex digit is sent as 30h plus its value, so the F goes out as "?".
const std::string annBlock = pageBlock("5550001", "HELLO", "2?3");
const char* const toneOnly = "This sevice available for tone phones only - Strike any key when ready ...";
}  // namespace

// Each test scripts the other end first and then calls send(). An expect names bytes the program
// is to write and the answer to them, with a delay in milliseconds where one matters; an empty
// first string adds a further answer to the same write. The bytes need not be the whole write, as
// " 5551234\r" for a dial shows. What was written, shown and hung up is checked afterwards.
class SendMessageTest : public PagingTest {
protected:
    void SetUp() override
    {
        PagingTest::SetUp();
        // Ann's number and HELLO are what annBlock is made of, so a change to either needs a new
        // checksum there.
        ann = addUser("Ann", "Lee", "5550001", pagerAlpha);
        copyField(messageForm.messageText, "HELLO");
    }
    // The memo's Send to the selected recipients; its answer in `sent`.
    bool send()
    {
        // run answers false when the code stops to wait for a key that was not typed. sent is then
        // left as it was, so tests assert the answer before they read sent.
        return run([this] {
            sent = sendMessage(selectedRecipients(), messageForm.messageText, messageForm.fromText, statusLine);
        });
    }

    // A call on which the host takes Ann's page (5550001), refuses Bo's
    // (5550002) and answers Cy's (5550003) with NAK until it is given up.
    void expectAnnTakenBoRefusedCyGivenUp()
    {
        expectModemReady();
        expectDial("1");
        expectLogon();
        expect(STX + "5550001\r", tap::ACK);
        expect(STX + "5550002\r", tap::RS);
        // Three NAKs use up the tries for one block, after which the recipient is given up. Only
        // the start of each block is named, so no checksum is needed.
        for (int i = 0; i < 3; ++i) expect(STX + "5550003\r", tap::NAK);
    }

    DirectoryEntry* ann = nullptr;
    SentMessage sent;
};

TEST_F(SendMessageTest, APageDeliveredOnOneCall)
{
    settings.logEnabled = 1;
    copyField(settings.logDevice, "PAGER.LOG");
    expectModemReady();
    expectDial("1");
    expectLogon("110 1.8\r" + ACK);
    expect("", goAhead, 600);  // along with the logon's answer, a little later
    expect(annBlock, ACK);
    ASSERT_TRUE(send());
    // The first CR ends the dial command and the second asks the host for its ID= prompt.
    EXPECT_EQ(sentFrom("AT DT"), "AT DT 5551234\r\r" + logon + annBlock);
    EXPECT_TRUE(showedInOrder({"Initializing Modem ...", "Dialing Host Computer", "MODEM CONNECTED",
                               "Logging into Host Computer", "Logon Received", "Sending Message To Ann Lee"}));
    EXPECT_EQ(trimmedRow(24), "Page Sent to Ann Lee");
    EXPECT_EQ(modem.dtrDrops, 1);
    EXPECT_EQ(ann->delivered, 0);  // taken by the log
}

TEST_F(SendMessageTest, TheModemIsInitialisedThenGivenTheOperatorsString)
{
    // A string without AT gets it put in front, one that starts with it, even in small letters,
    // goes out as it is, and a blank one sends nothing.
    const struct {
        const char* operatorString;
        std::string sent;  // after the initialisation command
    } cases[] = {
        {"S0=0", "ATS0=0\r"},
        {"at&c1", "at&c1\r"},
        {"   ", ""},
    };
    // With nobody selected the send ends once the modem is ready, so received() holds the modem
    // commands and no dial.
    ann->selected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operatorString);
        restartScript();
        copyField(settings.modemInitString, c.operatorString);
        expectModemReady();
        if (!c.sent.empty()) expect(c.sent, "0\r");
        ASSERT_TRUE(send());
        EXPECT_EQ(modem.received(), std::string("ATZ\r") + serialPort.modemInitCommand + c.sent) << c.operatorString;
    }
}

TEST_F(SendMessageTest, TheInitialisationAnswerIsTakenWholeAtSlowSpeeds)
{
    // At 300 baud the answer's CR comes 33 ms after its digit: left in the
    // ring, it would be read as the dial's result.
    expect("ATZ\r", "\r\nOK\r\n");
    expect(serialPort.modemInitCommand, std::string(serialPort.modemInitCommand) + "0", 1200);
    expect("", "\r", 1233);
    expectDial("1");
    expectLogon();
    expect(annBlock, ACK);
    ASSERT_TRUE(send());
    EXPECT_EQ(trimmedRow(24), "Page Sent to Ann Lee");
}

TEST_F(SendMessageTest, TwoSendsInARowWhetherOrNotTheModemEchoes)
{
    // What the modem says to ATZ and to the initialisation command. Echo and words may be off from
    // the start, or only since the last send, so both answers vary.
    struct Answers {
        std::string reset, initialisation;
    };
    const Answers echoing{"\r\nOK\r\n", std::string(serialPort.modemInitCommand) + "0\r"};
    const Answers echoOffNumeric{"0\r", "0\r"};  // neither command echoed
    const struct {
        const char* modem;
        Answers first, second;
    } cases[] = {
        {"its reset restores echo and words", echoing, echoing},
        {"its stored profile is E0 V0 (saved with &W)", echoOffNumeric, echoOffNumeric},
        {"its reset keeps the E0 V0 of the last initialisation", echoing, echoOffNumeric},
    };
    for (const auto& c : cases) {
        // The second send finds the state the first one left. That matters most for the third
        // modem, which answers the first send with echo and words and the second with bare digits.
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE(std::string(c.modem) + ", send " + std::to_string(call));
            restartScript();
            const Answers& answers = call == 1 ? c.first : c.second;
            expect("ATZ\r", answers.reset);
            expect(serialPort.modemInitCommand, answers.initialisation);
            expectDial("1");
            expectLogon();
            expect(annBlock, ACK);
            ASSERT_TRUE(send());
            EXPECT_EQ(trimmedRow(24), "Page Sent to Ann Lee");
            EXPECT_EQ(occurrences(annBlock), 1);
        }
    }
}

TEST_F(SendMessageTest, AModemThatNeverAnswersTheInitialisationEndsTheSend)
{
    // The echo alone must not pass for the answer, or the program would dial on a modem that has
    // reported no result.
    const std::string answers[] = {"", std::string(serialPort.modemInitCommand)};  // no echo; echo without an answer
    for (const std::string& answer : answers) {
        SCOPED_TRACE(testing::PrintToString(answer));
        restartScript();
        const int dropsBefore = modem.dtrDrops;
        expect("ATZ\r", "\r\nOK\r\n");
        expect(serialPort.modemInitCommand, answer);
        ASSERT_TRUE(send());
        EXPECT_EQ(trimmedRow(24), "Modem not responding");
        EXPECT_EQ(modem.dtrDrops, dropsBefore + 1);
        EXPECT_EQ(sentFrom("AT D"), "");
    }
}

TEST_F(SendMessageTest, EscAtThePowerPromptSendsNothing)
{
    // Nothing is scripted, so ATZ goes unanswered and the power prompt comes up. The Esc waiting
    // in the keyboard ends it.
    type(keys::Esc);
    ASSERT_TRUE(send());
    EXPECT_EQ(sent.result, SendResult::modemNotReady);
    EXPECT_EQ(modem.received(), "ATZ\r");
    ASSERT_EQ(sent.outcomes.size(), 1u);
    EXPECT_EQ(sent.outcomes[0].result, PageResult::failed);
}

TEST_F(SendMessageTest, EachRecipientsOutcomeSaysWhatTheSendDidForItWhateverTheLog)
{
    settings.logEnabled = 0;
    addUser("Bo", "Ray", "5550002", pagerAlpha);
    addUser("Cy", "Dee", "5550003", pagerAlpha);
    addUser("Di", "Fox", "5550004", pagerAlpha, 0);
    expectAnnTakenBoRefusedCyGivenUp();
    ASSERT_TRUE(send());
    // The result speaks for the run and not for each page: it is delivered though Bo was refused
    // and Cy given up.
    EXPECT_EQ(sent.result, SendResult::delivered);
    ASSERT_EQ(sent.outcomes.size(), 3u);  // Di is not selected
    EXPECT_EQ(sent.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(sent.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(sent.outcomes[1].reason, "Bo Ray has illegal ALPHA pager number");
    EXPECT_EQ(sent.outcomes[2].result, PageResult::failed);
    EXPECT_EQ(sent.outcomes[2].reason, "Transmission Error - Can Not Send Message");
    EXPECT_EQ(trimmedRow(24), "Transmission Error - Can Not Send Message");
    for (const DirectoryEntry* e = userDirectory.head; e; e = e->next) EXPECT_EQ(e->delivered, 0) << e->firstName;
}

TEST_F(SendMessageTest, DialMethodFollowsThePhoneType)
{
    // The whole word tone, in capitals or not, gives tone dialling. Tones is not that word, so it
    // is dialled by pulse like PULSE.
    const struct {
        const char* phoneType;
        const char* dial;
    } cases[] = {{"tone", "AT DT 5551234\r"},
                 {"TONE", "AT DT 5551234\r"},
                 {"PULSE", "AT DP 5551234\r"},
                 {"Tones", "AT DP 5551234\r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dial);
        restartScript();
        copyField(settings.phoneType, c.phoneType);
        expectModemReady();
        // The end of the dial command is enough to match, so one script serves both AT DT and AT
        // DP.
        expect(" 5551234\r", "3\r");  // NO CARRIER
        ASSERT_TRUE(send());
        EXPECT_EQ(sentFrom("AT D"), c.dial) << c.phoneType;
        EXPECT_EQ(trimmedRow(24), "NO CARRIER");
    }
}

TEST_F(SendMessageTest, BusyRetriesCountDialAttempts)
{
    const struct {
        // Counts dials, not redials: 2 gives two in all. A value below one still gives one.
        int busyRetries;
        int redialTimeout;
        int busyAnswers;  // then CONNECT
        int dials;
        bool paged;
        // The pause is one second longer than redialTimeout: 3 gives 4000, 0 gives 1000 and -1
        // gives none.
        int64_t pauseMs;  // between the first and second dial's results and the redial
    } cases[] = {
        {2, 3, 9, 2, false, 4000}, {2, 3, 1, 2, true, 4000},    {1, 3, 9, 1, false, 0},
        {0, 3, 9, 1, false, 0},    {3, 0, 2, 3, true, 1000},    {2, -1, 1, 2, true, 0},
        {-1, 3, 9, 1, false, 0},   {-32768, 3, 9, 1, false, 0},  // below one: a single dial
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busyRetries << " retries, " << c.redialTimeout << " s redial, "
                                        << c.busyAnswers << " busy answers");
        restartScript();
        settings.busyRetries = static_cast<int16_t>(c.busyRetries);
        settings.redialTimeout = static_cast<int16_t>(c.redialTimeout);
        expectModemReady();
        // Nine busy answers are more than the dials of any case here, so where the retries run out
        // the CONNECT is never reached.
        for (int i = 0; i < c.busyAnswers; ++i) expectDial("7");
        expectDial("1");
        expectLogon();
        expect(annBlock, ACK);
        ASSERT_TRUE(send());
        EXPECT_EQ(occurrences("AT DT 5551234\r"), c.dials) << c.busyRetries << " " << c.busyAnswers;
        EXPECT_EQ(occurrences(annBlock), c.paged ? 1 : 0) << c.busyRetries;
        if (!c.paged) {
            EXPECT_EQ(trimmedRow(24), "Maximum Retries Exceeded - Try Again Later");
        }
        if (c.dials > 1) {
            // The busy answer comes 800 ms after the dial and is noticed at the end of that second.
            const std::vector<int64_t> dials = writeTimesOf("AT DT 5551234\r");
            EXPECT_EQ(dials.at(1) - dials.at(0), 1000 + c.pauseMs) << c.redialTimeout;
            if (c.redialTimeout >= 0) {
                EXPECT_TRUE(showed("Phone Line Busy - Retrying"));
            }
        }
    }
}

TEST_F(SendMessageTest, LogonRepliesDecideWhetherPagesGo)
{
    // An ACK alone does not let pages go; the go-ahead has to follow. That go-ahead is taken with
    // a capital P too, and a disconnect before the ACK is passed over. After an improper logon the
    // logon is sent once more, after a NAK it is not.
    const struct {
        std::string replies;
        bool paged;
        int logons;
        const char* lastStatus;
    } cases[] = {
        {ACK + goAhead, true, 1, "Page Sent to Ann Lee"},
        {ACK + "\x1B[P\r", true, 1, "Page Sent to Ann Lee"},
        {disconnect + ACK + goAhead, true, 1, "Page Sent to Ann Lee"},
        {improperLogon, false, 2, "Sending Logon Again"},
        {NAK, false, 1, "No Logon Response from Host Computer"},
        {ACK + NAK, false, 1, "No Logon Response from Host Computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.replies));
        restartScript();
        const int dropsBefore = modem.dtrDrops;
        expectModemReady();
        expectDial("1");
        expectLogon(c.replies);
        // Scripted in each case, so that a page sent where none should go would be answered and
        // then counted below.
        expect(annBlock, ACK);
        ASSERT_TRUE(send());
        EXPECT_EQ(occurrences(annBlock), c.paged ? 1 : 0) << c.replies;
        EXPECT_EQ(occurrences(logon), c.logons) << c.replies;
        EXPECT_EQ(trimmedRow(24), c.lastStatus) << c.replies;
        EXPECT_EQ(modem.dtrDrops, dropsBefore + 1) << c.replies;
    }
    EXPECT_TRUE(showedInOrder({"Improper Logon", "Sending Logon Again"}));
}

TEST_F(SendMessageTest, AHostThatNeverPromptsIsGivenUp)
{
    expectModemReady();
    expectDial("1");
    modem.sayAt(machine.nowMs + 60000, std::string(30, '.'));  // too late to matter
    expect("\r", std::string(30, '?'));                        // 30 characters, no "ID="
    ASSERT_TRUE(send());
    // Of the seven CRs the first ends the dial command. The other six each ask for ID=, and after
    // the sixth has gone unanswered the host is given up.
    EXPECT_EQ(sentFrom("AT DT"), "AT DT 5551234\r\r\r\r\r\r\r");
    EXPECT_EQ(trimmedRow(24), "No Logon Response from Host Computer");
    EXPECT_EQ(modem.dtrDrops, 1);
}

TEST_F(SendMessageTest, AHostThatKeepsAnsweringTheLogonIsGivenUpTenSecondsAfterIt)
{
    for (const std::string& answer : {ACK, disconnect}) {
        restartScript();
        const int dropsBefore = modem.dtrDrops;
        int64_t droppedAt = -1;
        modem.onDtr = [&](bool on) {
            if (!on) droppedAt = machine.nowMs;
        };
        expectModemReady();
        expectDial("1");
        expectLogon("110 1.8\r");
        // An answer every second, from 500 ms to 59500 ms. A limit that started afresh with each
        // answer would not run out while they last, so the 10000 ms below must be counted from the
        // logon.
        for (int64_t ms = 500; ms < 60000; ms += 1000) expect("", answer, ms);  // along with the logon's answer
        expect(annBlock, ACK);
        ASSERT_TRUE(send());
        EXPECT_EQ(droppedAt - writeTimesOf("PG1\r").at(0), 10000);
        EXPECT_EQ(occurrences(annBlock), 0);
        EXPECT_EQ(trimmedRow(24), "No Logon Response from Host Computer");
        EXPECT_EQ(modem.dtrDrops, dropsBefore + 1);
    }
}

TEST_F(SendMessageTest, ACallThatEndsUndeliveredSaysWhy)
{
    const std::string banner(40, '*');
    const struct {
        const char* name;
        // Kept as a function because its expects have to be added after restartScript and
        // expectModemReady in the loop.
        std::function<void()> script;  // after the modem is made ready
        const char* status;
    } cases[] = {
        {"no result to the dial", [] {}, "Modem not responding"},
        {"NO CARRIER", [&] { expectDial("3"); }, "NO CARRIER"},
        {"no dial tone", [&] { expectDial("6"); }, "NO DIAL TONE"},
        {"a dial answered with a code that has no text", [&] { expectDial("0"); }, "NO CARRIER"},
        {"a host that never prompts", [&] { expectDial("1"); }, "No Logon Response from Host Computer"},
        {"a banner longer than the window before ID=",
         [&] {
             expectDial("1");
             expect("\r", banner + "\r\nID=");
         },
         "No Logon Response from Host Computer"},
        {"the line gone during the logon",
         [&] {
             expectDial("1");
             expectLogon("3\r");
         },
         "No Logon Response from Host Computer"},
        {"the host ends the call without a word",
         [&] {
             expectDial("1");
             expectLogon();
             // Comes where an ACK or NAK for the page was due, so the page is reported as not
             // sent.
             expect(annBlock, disconnect);
         },
         "Transmission Error - Can Not Send Message"},
    };
    for (const auto& c : cases) {
        restartScript();
        const int dropsBefore = modem.dtrDrops;
        expectModemReady();
        c.script();
        ASSERT_TRUE(send()) << c.name;
        EXPECT_EQ(trimmedRow(24), c.status) << c.name;
        // One hang-up for each case, also where the dial never got a connection.
        EXPECT_EQ(modem.dtrDrops, dropsBefore + 1) << c.name;
        delayMilliseconds(60000);  // past anything a case left scheduled
    }
}

TEST_F(SendMessageTest, AlphaCallEndsBeforeTheTonePagesAndTheLogComesLast)
{
    settings.logEnabled = 1;
    copyField(settings.logDevice, "PAGER.LOG");
    DirectoryEntry* tom = addUser("Tom", "Tone", "5551111", pagerTone);
    std::vector<int> dropsAtToneDial;
    expectModemReady();
    expectDial("1");
    expectLogon();
    expect(annBlock, ACK);
    // The ";" makes the modem return to command mode after dialling, so the answer is 0 for OK and
    // not a CONNECT.
    expect("AT DT 5551111;\r", "0\r");
    modem.onDtr = [&](bool on) {
        // The count of tone dials at each hang-up gives the order: 0 means that the host call
        // ended before Tom was dialled.
        if (!on) dropsAtToneDial.push_back(occurrences("AT DT 5551111;\r"));
    };
    ASSERT_TRUE(send());
    EXPECT_EQ(sentFrom(annBlock), annBlock + "AT DT 5551111;\r");
    EXPECT_EQ(dropsAtToneDial, (std::vector<int>{0, 1}));  // the host call's hang-up, then the pager's
    // Zero here does not show that a mark was ever set, as the log clears it; the next test reads
    // the marks while the send is running.
    EXPECT_EQ(ann->delivered, 0);
    EXPECT_EQ(tom->delivered, 0);

    // With logging off the marks stay as the delivery left them: none set.
    restartScript();
    settings.logEnabled = 0;
    expectModemReady();
    expectDial("1");
    expectLogon();
    expect(annBlock, ACK);
    expect("AT DT 5551111;\r", "0\r");
    ASSERT_TRUE(send());
    EXPECT_EQ(ann->delivered, 0);
    EXPECT_EQ(tom->delivered, 0);
}

TEST_F(SendMessageTest, EachPageDealtWithIsMarkedForTheLogAsSoonAsItsOutcomeIsKnown)
{
    settings.logEnabled = 1;
    copyField(settings.logDevice, "PAGER.LOG");
    DirectoryEntry* bo = addUser("Bo", "Ray", "5550002", pagerAlpha);
    DirectoryEntry* cy = addUser("Cy", "Dee", "5550003", pagerAlpha);
    addUser("Tom", "Tone", "5551111", pagerTone);
    expectAnnTakenBoRefusedCyGivenUp();
    expect("AT DT 5551111;\r", "0\r");
    std::vector<int> marksAtToneDial;  // Ann's, Bo's, Cy's
    // The fixture's own handler is kept in heard and called last, since without it the script
    // would no longer answer. The marks are read as the tone dial goes out, after the host call
    // and before the log takes them.
    modem.onWrite = [&, heard = modem.onWrite](const std::string& chunk) {
        if (chunk == "AT DT 5551111;\r") marksAtToneDial = {ann->delivered, bo->delivered, cy->delivered};
        heard(chunk);
    };
    ASSERT_TRUE(send());
    EXPECT_EQ(marksAtToneDial, (std::vector<int>{1, 1, 0}));  // taken, refused, given up
    const std::string log = readFile("PAGER.LOG");
    // Tom's entry has his name but not the memo's text, so HELLO is found twice for three entries.
    EXPECT_EQ(countOf(log, "\r\n  HELLO\r\n"), 2u) << log;  // Ann and Bo
    EXPECT_EQ(countOf(log, "Tom Tone"), 1u) << log;
    EXPECT_EQ(log.find("Cy Dee"), std::string::npos) << log;
    EXPECT_EQ(ann->delivered + bo->delivered + cy->delivered, 0);  // taken by the log
}

// Calls the dispatcher directly, with no modem reset, host call or log around it. Ann is selected
// but Alpha, and Una is Numeric but not selected, so neither may be dialled.
class ToneNumericTest : public PagingTest {
protected:
    void SetUp() override
    {
        PagingTest::SetUp();
        tom = addUser("Tom", "Tone", "5551111", pagerTone);
        addUser("Ann", "Lee", "5550001", pagerAlpha);
        nat = addUser("Nat", "Numeric", "5552222", pagerNumeric);
        addUser("Una", "Chosen", "5553333", pagerNumeric, 0);
        text = "Call 555-1234 now, room 12";
    }
    // The selected Tone and Numeric pagers' pages through the dispatcher.
    bool dialPagers()
    {
        requests = requestsOfSelected(text, "12");
        // A run that stops for a key assigns nothing, and the results of an earlier run must not
        // show then.
        outcomes.clear();
        return run([this] { outcomes = deliver(requests); });
    }
    // What became of the recipient's page; failed when it had none.
    PageResult pageTo(const std::string& name) const
    {
        // outcomes has the same order as requests, so the same index finds a name and its result.
        for (size_t i = 0; i < outcomes.size(); ++i)
            if (requests[i].name == name) return outcomes[i].result;
        return PageResult::failed;
    }

    std::string text;  // not the memo's: the delivery pages the text it is given
    std::vector<PageRequest> requests;
    std::vector<PageOutcome> outcomes;

    DirectoryEntry* tom = nullptr;
    DirectoryEntry* nat = nullptr;
};

TEST_F(ToneNumericTest, NumericThenToneEachDialledAndHungUp)
{
    // Each comma is a pause before the message digits. From "Call 555-1234 now, room 12" the first
    // run of digits is sent without its hyphen, and the later 12 is left out; the "#" ends the
    // message.
    expect("AT DT 5552222,,,5551234#;\r", "0\r", 3000);
    expect("AT DT 5551111;\r", "0\r", 3000);
    ASSERT_TRUE(dialPagers());
    // Tom was added to the directory before Nat, yet the Numeric page goes before the Tone page.
    EXPECT_EQ(modem.received(), "AT DT 5552222,,,5551234#;\rAT DT 5551111;\r");
    EXPECT_TRUE(showedInOrder({"Sending Message To Nat Numeric", "Hanging Up Modem - Please Wait ...",
                               "Sending Message To Tom Tone", "Hanging Up Modem - Please Wait ..."}));
    EXPECT_EQ(modem.dtrDrops, 2);
    EXPECT_EQ(pageTo("Nat Numeric"), PageResult::sent);
    EXPECT_EQ(pageTo("Tom Tone"), PageResult::sent);
    EXPECT_EQ(machine.beeps, 0);
}

TEST_F(ToneNumericTest, AFailedDialIsReportedAndTheNextGoesOn)
{
    const std::string numericAnswers[] = {"3\r", ""};  // NO CARRIER; nothing within the minute
    for (const std::string& answer : numericAnswers) {
        SCOPED_TRACE(testing::PrintToString(answer));
        restartScript();
        const int dropsBefore = modem.dtrDrops, beepsBefore = machine.beeps;
        expect("AT DT 5552222,,,5551234#;\r", answer);
        expect("AT DT 5551111;\r", "0\r");
        ASSERT_TRUE(dialPagers());
        EXPECT_TRUE(showed("Error sending message to Nat Numeric"));
        EXPECT_EQ(machine.beeps, beepsBefore + 1);
        // Two hang-ups, since the dial that failed is ended by one as well.
        EXPECT_EQ(modem.dtrDrops, dropsBefore + 2);
        EXPECT_EQ(pageTo("Nat Numeric"), PageResult::failed);
        EXPECT_EQ(pageTo("Tom Tone"), PageResult::sent);
    }
}

TEST_F(ToneNumericTest, ANumericMessageWithoutDigitsIsNotDialled)
{
    text = "Call the office";
    tom->selected = 0;
    ASSERT_TRUE(dialPagers());
    EXPECT_EQ(modem.received(), "");
    EXPECT_EQ(trimmedRow(24), "Error sending message to Nat Numeric");
    EXPECT_EQ(machine.beeps, 1);

    tom->selected = 1;  // the next recipient is still paged
    expect("AT DT 5551111;\r", "0\r");
    ASSERT_TRUE(dialPagers());
    EXPECT_EQ(modem.received(), "AT DT 5551111;\r");
    EXPECT_EQ(pageTo("Nat Numeric"), PageResult::failed);
    EXPECT_EQ(pageTo("Tom Tone"), PageResult::sent);
}

TEST_F(ToneNumericTest, OnAPulseLineNothingIsDialled)
{
    copyField(settings.phoneType, "PULSE");
    EXPECT_FALSE(dialPagers());  // waits for a key
    EXPECT_EQ(trimmedRow(24), toneOnly);
    type(" ");
    // The key is already waiting, so the prompt ends at once, and one key does for both pagers.
    EXPECT_TRUE(dialPagers());
    EXPECT_EQ(modem.received(), "");
    EXPECT_EQ(pageTo("Tom Tone"), PageResult::failed);
    EXPECT_EQ(pageTo("Nat Numeric"), PageResult::failed);
}

TEST(PagerDialCommand, DigitsOfTheMessage)
{
    // The first run that starts at a digit or "#" and has a digit in it is sent, hyphens dropped:
    // "#12-34 x 9" gives #1234 and the 9 is left behind. A "#" alone is not enough. The closing
    // "#" is added to the run.
    const struct {
        const char* text;
        bool composed;
        const char* command;
    } cases[] = {
        {"555-1234", true, "AT DT 5552222,,,5551234#;\r"},
        {"Room 12, ext 3", true, "AT DT 5552222,,,12#;\r"},
        {"#12-34 x 9", true, "AT DT 5552222,,,#1234#;\r"},
        {"ring --7", true, "AT DT 5552222,,,7#;\r"},  // the run starts at a digit or "#"
        {"no digits", false, ""},
        {"# only", false, ""},
    };
    PageRequest request{"Nat Numeric", "5552222", pagerNumeric, "", 0};
    for (const auto& c : cases) {
        char command[300] = "";
        request.text = c.text;
        EXPECT_EQ(composePagerDialCommand(request, command, sizeof command), c.composed) << c.text;
        if (c.composed) {
            EXPECT_STREQ(command, c.command) << c.text;
        }
    }
    // A Tone page carries no message: even with digits in the text, the command holds only the
    // pager's number.
    request.pagerType = pagerTone;
    request.text = "555-1234";
    char command[300] = "";
    EXPECT_TRUE(composePagerDialCommand(request, command, sizeof command));
    EXPECT_STREQ(command, "AT DT 5552222;\r");
}
