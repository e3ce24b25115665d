// The host's replies, the "ID=" prompt, the page blocks and the page
// transaction, against the scripted host in virtual time.
#include <cstring>

#include "directory/records.h"
#include "paging/host_reply.h"
#include "paging/tap_session.h"
#include "paging_fixture.h"
#include "platform/wait.h"

using namespace tap;

TEST_F(PagingTest, HostRepliesAreReadAsSoonAsTheyAreComplete)
{
    const struct {
        std::vector<std::pair<int64_t, std::string>> arrivals;  // at ms after the read starts
        HostReply reply;
        const char* textLine;
        int64_t endsAtMs;
        int64_t notAfterMs = noReplyDeadline;  // the caller's own bound, ms after the read starts
    } cases[] = {
        {{{100, ACK}}, ReplyAccepted, "", 100},
        {{{100, "211 Page(s) Sent\r" + ACK}}, ReplyAccepted, "211 Page(s) Sent", 100},
        {{{100, "\x1B[P\r"}}, ReplyGoAhead, "", 100},  // letter case does not count
        {{{100, goAhead}}, ReplyGoAhead, "", 100},
        {{{100, improperLogon}}, ReplyImproperLogon, "", 100},
        {{{100, "BYE\r\n" + disconnect}}, ReplyDisconnect, "BYE", 100},
        {{{100, RS}}, ReplyAbandon, "", 100},
        {{{100, NAK}}, ReplyOther, "", 100},
        {{{100, "\x1B\x04junk\r"}}, ReplyOther, "", 100},
        {{{100, "\x1B"
                "0123456789\r"}},
         ReplyOther,
         "",
         100},  // longer than 9 characters
        {{{100, "\xFF\r"}}, ReplyOther, "", 100},
        // A reply whose CR comes after the two seconds still counts.
        {{{100, "\x06"}, {3000, "\r"}}, ReplyAccepted, "", 3000},
        // Begun after the two seconds: a failure, taken off the line up to its CR.
        {{{2500, ACK}}, ReplyOther, "", 2500},
        // Never ended: a failure after ten seconds more.
        {{{100, "OK"}}, ReplyOther, "OK", 12000},
        {{}, ReplyOther, "", 12000},
        // A text line is the host's information: read past it to the control reply.
        {{{1500, "211 Page(s) Sent\r"}, {2500, ACK}}, ReplyAccepted, "211 Page(s) Sent", 2500},
        {{{1500, "211 Pa"}, {2600, "ge(s) Sent\r\n"}, {2900, ACK}}, ReplyAccepted, "211 Page(s) Sent", 2900},
        {{{100, "WELCOME\r\n"}, {1000, "211 Sent\r"}, {9000, RS}}, ReplyAbandon, "WELCOME211 Sent", 9000},
        {{{100, "211 Sent\r"}, {12500, ACK}}, ReplyOther, "211 Sent", 12000},  // the ten seconds after the two
        // Begun late, text and all: a failure, taken off the line up to its reply's CR.
        {{{2500, "211 Sent\r"}, {3000, ACK}}, ReplyOther, "211 Sent", 3000},
        // No wait goes past the caller's bound.
        {{{100, "110 1.8\r"}, {4000, ACK}}, ReplyOther, "110 1.8", 3000, 3000},
        {{{4000, ACK}}, ReplyOther, "", 1500, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ends at " << c.endsAtMs << " ms, text "
                                        << testing::PrintToString(c.textLine));
        for (const auto& [atMs, bytes] : c.arrivals) modem.sayAfter(atMs, bytes);
        status("earlier text");
        const int64_t start = machine.nowMs;
        const int64_t notAfter = c.notAfterMs == noReplyDeadline ? noReplyDeadline : start + c.notAfterMs;
        EXPECT_EQ(tap.readReply(notAfter), c.reply) << c.textLine << " at " << c.endsAtMs;
        EXPECT_EQ(machine.nowMs - start, c.endsAtMs) << c.textLine;
        EXPECT_EQ(trimmedRow(24), c.textLine);
        EXPECT_EQ(ringCount(), 0);
        modem.clearScript();
        delayMilliseconds(20000);  // past anything a case left scheduled
    }
}

TEST_F(PagingTest, HostTextLineIsCutAt79Characters)
{
    const std::string greeting(100, 'g');
    modem.sayAfter(100, greeting + "\r" + ACK);
    EXPECT_EQ(tap.readReply(), ReplyAccepted);
    EXPECT_EQ(std::string(tap.hostText()), greeting.substr(0, 79));
}

TEST_F(PagingTest, IdPromptAttempts)
{
    const struct {
        int answeredCr;       // the CR that the host answers "ID=" to; 0 for none
        std::string unasked;  // sent at once, before any CR
        bool result;
        std::string sent;
        int64_t endsAtMs;
    } cases[] = {
        {1, "", true, "\r", 300},
        {3, "", true, "\r\r\r", 2300},                        // the second attempt's CR
        {1, "WELCOME\r\n", true, "\r", 300},                  // text before the prompt
        {0, "", false, "\r\r\r\r\r\r", 6000},                 // a silent line: two CRs an attempt
        {1, std::string(30, 'x'), false, "\r\r\r\r\r\r", 0},  // a full window settles every attempt
    };
    for (const auto& c : cases) {
        modem.clearScript();
        int crs = 0;
        modem.onWrite = [&](const std::string& chunk) {
            if (chunk == "\r" && ++crs == c.answeredCr) modem.sayAfter(300, "ID=");
        };
        if (!c.unasked.empty()) modem.sayAfter(0, c.unasked);
        const int64_t start = machine.nowMs;
        EXPECT_EQ(tap.waitForIdPrompt(), c.result) << c.answeredCr;
        EXPECT_EQ(modem.received(), c.sent) << c.answeredCr;
        EXPECT_EQ(machine.nowMs - start, c.endsAtMs) << c.answeredCr;
        delayMilliseconds(1000);
    }
}

TEST_F(PagingTest, LogonSequenceAfterThePrompt)
{
    expect("\r", "ID=");
    EXPECT_TRUE(tap.requestLogon());
    EXPECT_EQ(modem.received(), "\r" + logon);

    modem.clearScript();
    modem.sayAfter(0, "ID=");  // on the line before the first CR: found too
    EXPECT_TRUE(tap.requestLogon());
    EXPECT_EQ(modem.received(), "\r" + logon);
}

TEST(PageChecksum, ProtocolExampleAndLowTwelveBits)
{
    const struct {
        std::string bytes;
        const char* checksum;
    } cases[] = {
        {STX + "123\rABC\r" + ETX, "17;"},
        {STX + "1\rzzzzv\r" + ETX, "2:>"},                                // a sum of 686 (2AEh)
        {STX + "5551234\r" + std::string(239, '~') + "\r" + ETX, "72:"},  // 30506: low 12 bits 72Ah
        {STX +
             "123\r\xC1"
             "BC\r" +
             ETX,
         "17;"},  // 7-bit values: C1h counts as 41h
    };
    for (const auto& c : cases) {
        char checksum[4] = "";
        blockChecksum(c.bytes.data(), static_cast<int>(c.bytes.size()), checksum);
        EXPECT_STREQ(checksum, c.checksum) << c.bytes;
    }
}

TEST_F(PagingTest, BlocksAreSentByteForByte)
{
    const struct {
        const char* pager;
        std::string text;
        std::string block;
    } cases[] = {
        {"123", "ABC", pageBlock("123", "ABC", "17;")},
        {"123", "", pageBlock("123", "", "0;5")},
        {"5550001", "Lunch at\nnoon", pageBlock("5550001", "Lunch at\nnoon", "632")},  // nothing filtered
        {"5551234", std::string(239, '~'), pageBlock("5551234", std::string(239, '~'), "72:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        modem.clearReceived();
        const DirectoryEntry* entry = addUser("Ann", "Lee", c.pager, pagerAlpha);
        EXPECT_EQ(tap.sendBlock(requestFor(*entry, c.text.c_str())), TapSession::Block::sent);
        EXPECT_EQ(modem.received(), c.block);
    }
}

TEST_F(PagingTest, NoMemoryForABlockAbandonsTheTransaction)
{
    addUser("Ann", "Lee", "5550001", pagerAlpha);
    addUser("Bob", "Ray", "5550002", pagerAlpha);
    recordHeap.allocationBudget = 0;
    EXPECT_EQ(pageTransaction(requestsOfSelected("HELLO")),
              (std::vector<PageResult>{PageResult::failed, PageResult::failed}));
    EXPECT_EQ(trimmedRow(24), "Not Enough Memory/0");
    EXPECT_FALSE(showed("Sending Message To Bob Ray"));
    EXPECT_EQ(modem.received(), "");
}

class PageTransactionTest : public PagingTest {
protected:
    void SetUp() override
    {
        PagingTest::SetUp();
        ann = addUser("Ann", "Lee", "5550001", pagerAlpha);
        addUser("Tom", "Tone", "5559991", pagerTone);
        addUser("Nat", "Numeric", "5559992", pagerNumeric);
        addUser("Una", "Chosen", "5559993", pagerAlpha, 0);
        addUser("Two", "Marked", "5559994", pagerAlpha, 2);  // selected is exactly 1 or not at all
        bob = addUser("Bob", "Ray", "5550002", pagerAlpha);
    }

    // The selected Alpha recipients' pages with the text, one transaction.
    std::vector<PageResult> runTransaction(const std::string& text = "HELLO")
    {
        return pageTransaction(requestsOfSelected(text, "3"));
    }

    const std::string annBlock = pageBlock("5550001", "HELLO", "2?3");
    const std::string bobBlock = pageBlock("5550002", "HELLO", "2?4");
    DirectoryEntry* ann = nullptr;
    DirectoryEntry* bob = nullptr;
    static constexpr PageResult sent = PageResult::sent, refused = PageResult::refused, failed = PageResult::failed;
};

TEST_F(PageTransactionTest, OneBlockForEachSelectedAlphaRecipient)
{
    std::vector<std::string> names;
    for (const PageRequest& request : requestsOfSelected("HELLO", "3")) names.push_back(request.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Bob Ray"}));
    expect(annBlock, ACK);
    expect(bobBlock, ACK);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{sent, sent}));
    EXPECT_EQ(modem.received(), annBlock + bobBlock);
    EXPECT_TRUE(showedInOrder({"Sending Message To Ann Lee", "Sending Message To Bob Ray"}));
    EXPECT_EQ(trimmedRow(24), "Page Sent to Bob Ray");
}

TEST_F(PageTransactionTest, FailuresCountOverTheWholeTransaction)
{
    expect(annBlock, NAK);
    expect(annBlock, NAK);
    expect(annBlock, ACK);
    expect(bobBlock, NAK);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{sent, failed}));
    EXPECT_EQ(modem.received(), annBlock + annBlock + annBlock + bobBlock);
    EXPECT_TRUE(showedInOrder({"Sending Message To Ann Lee", "Resending Message", "Sending Message To Bob Ray"}));
    EXPECT_EQ(trimmedRow(24), "Transmission Error - Can Not Send Message");
}

TEST_F(PageTransactionTest, ARefusedPagerNumberMovesOn)
{
    expect(annBlock, ACK);
    expect(bobBlock, RS);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{sent, refused}));
    EXPECT_EQ(trimmedRow(24), "Bob Ray has illegal ALPHA pager number");

    // Refused first: the next recipient is still paged.
    modem.clearScript();
    expect(annBlock, RS);
    expect(bobBlock, ACK);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{refused, sent}));
    EXPECT_EQ(modem.received(), annBlock + bobBlock);
}

TEST_F(PageTransactionTest, TheHostEndingTheCallStopsEverything)
{
    expect(annBlock, "GOODBYE\r" + disconnect);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{failed}));  // Bob is not paged
    EXPECT_EQ(modem.received(), annBlock);
    EXPECT_EQ(trimmedRow(24), "GOODBYE");
}

TEST_F(PageTransactionTest, ALateReplyIsAFailureAndTheBlockGoesAgain)
{
    expect(annBlock, ACK, 2500);
    expect(annBlock, ACK);
    expect(bobBlock, ACK);
    EXPECT_EQ(runTransaction(), (std::vector<PageResult>{sent, sent}));
    EXPECT_EQ(modem.received(), annBlock + annBlock + bobBlock);
    EXPECT_TRUE(showed("Resending Message"));
}

TEST_F(PageTransactionTest, OnASlowLineTheReplyIsAwaitedAfterTheBlockHasGone)
{
    // 300 baud: the blocks take longer on the line than the two seconds the
    // host's answer may take once it has them.
    modem.msPerByte = 33;
    const std::string text(90, 'M');
    const std::string block = pageBlock("5550001", text, "<91");
    expect(block, ACK, 33 * static_cast<int64_t>(block.size()) + 500);
    bob->selected = 0;
    EXPECT_EQ(runTransaction(text), (std::vector<PageResult>{sent}));
    EXPECT_EQ(modem.received(), block);
    EXPECT_FALSE(showed("Resending Message"));
    EXPECT_EQ(trimmedRow(24), "Page Sent to Ann Lee");
}

TEST_F(PageTransactionTest, EachPageIsSentAndReportedOnce)
{
    // What the host says to Ann's first block: (ms after the block, bytes).
    using Arrivals = std::vector<std::pair<int64_t, std::string>>;
    const std::string sentLine = "211 Page(s) Sent Successful\r";
    // 110 baud: 91 ms a character each way. The host answers once the block
    // is in, the message line a character at a time, the ACK after it.
    constexpr int64_t msPerCharacter = 91;
    const int64_t blockMs = msPerCharacter * static_cast<int64_t>(annBlock.size());
    Arrivals at110Baud;
    for (size_t i = 0; i < sentLine.size(); ++i)
        at110Baud.push_back({blockMs + 100 + msPerCharacter * static_cast<int64_t>(i), sentLine.substr(i, 1)});
    at110Baud.push_back({blockMs + 100 + msPerCharacter * static_cast<int64_t>(sentLine.size()), ACK});
    const struct {
        const char* name;
        int64_t msPerByte;
        Arrivals firstAnswer;
        int blocks;
        const char* status;
    } cases[] = {
        {"message line inside the two seconds, ACK after",
         0,
         {{1500, sentLine}, {2500, ACK}},
         1,
         "Page Sent to Ann Lee"},
        {"110 baud", msPerCharacter, at110Baud, 1, "Page Sent to Ann Lee"},
        // The ACK after the NAK belongs to the first block: the resend is
        // answered by its own reply, here a refusal.
        {"NAK and ACK at once", 0, {{100, NAK + ACK}}, 2, "Ann Lee has illegal ALPHA pager number"},
    };
    bob->selected = 0;
    for (const auto& c : cases) {
        restartScript();
        statuses.clear();
        modem.msPerByte = c.msPerByte;
        expect(annBlock, c.firstAnswer.front().second, c.firstAnswer.front().first);
        for (size_t i = 1; i < c.firstAnswer.size(); ++i) expect("", c.firstAnswer[i].second, c.firstAnswer[i].first);
        expect(annBlock, RS, 800);
        const PageResult result = c.blocks > 1 ? PageResult::refused : PageResult::sent;
        EXPECT_EQ(runTransaction(), (std::vector<PageResult>{result})) << c.name;
        EXPECT_EQ(occurrences(annBlock), c.blocks) << c.name;
        EXPECT_EQ(showed("Resending Message"), c.blocks > 1) << c.name;
        EXPECT_EQ(trimmedRow(24), c.status) << c.name;
        delayMilliseconds(5000);  // past anything a case left scheduled
    }
}

TEST_F(PagingTest, AnEmptyBatchPagesNobody)
{
    EXPECT_TRUE(deliver({}).empty());
    EXPECT_EQ(modem.received(), "");
}
