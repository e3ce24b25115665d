// The paging host behind the modem: logon dialogue, page blocks, scenarios.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "tap_host.hpp"

namespace pagersim {
namespace {

using testing::SimDriver;

const std::string ACK_CR = "\x06\r";
const std::string NAK_CR = "\x15\r";
const std::string RS_CR = "\x1e\r";
const std::string ESC_EOT_CR = "\x1b\x04\r";

// STX id CR text CR ETX, then its checksum and CR, as a client builds it.
std::string block(const std::string& id, const std::string& text) {
    // The checksum is taken over b as it stands here, from STX through ETX; its own three
    // characters and the last CR are not part of it.
    std::string b = "\x02" + id + "\r" + text + "\r\x03";
    return b + tapChecksum(b) + "\r";
}

TEST(TapChecksum, SumsSevenBitValuesAndSendsTwelveBitsAsThreeNibbles) {
    struct Case {
        std::string bytes;
        const char* expected;
    };
    // A nibble is sent as 30h plus its value, so 10 to 15 become ":" to "?". The first block sums
    // to 2 + 150 + 13 + 198 + 13 + 3 = 379 = 17Bh, sent as "17;". The 4096 of the fourth case is
    // 32 times 127 plus 32. The literals are split after a hex escape because the escape would
    // otherwise swallow the digits or letters A to F that follow it.
    const Case cases[] = {
        {"\x02"
         "123\rABC\r\x03",
         "17;"},
        // 2 + 255 + 13 + 400 + 13 + 3 = 686 = 2AEh
        {"\x02"
         "12345\rdddd\r\x03",
         "2:>"},
        // High bits do not count: C1h adds 41h like 'A'.
        {"\x02"
         "123\r\xC1"
         "BC\r\x03",
         "17;"},
        // 4096 + 686: only the low 12 bits are kept.
        {"\x02"
         "12345\rdddd\r\x03" +
             std::string(32, '\x7f') + std::string(1, '\x20'),
         "2:>"},
        {"", "000"},
    };
    for (const auto& c : cases) EXPECT_EQ(tapChecksum(c.bytes), c.expected) << describeBytes(c.bytes);
}

TEST(HostLogon, HandshakeBytes) {
    SimDriver d;
    d.numericQuiet();
    // An ASSERT, since none of the dialogue below means anything without a connection.
    ASSERT_EQ(d.send("ATDT5551234\r"), "1\r");
    EXPECT_EQ(d.send("x"), "");  // no prompt until the client sends CR
    EXPECT_EQ(d.send("\r"), "ID=");
    EXPECT_EQ(d.send("\r"), "ID=");  // asked again, prompted again
    // ESC and the rest arrive in separate reads, as the client sends them.
    EXPECT_EQ(d.send("\x1b"), "");
    // The CR completes the logon begun by the lone ESC, and the whole answer comes back at once:
    // the 110 line, ACK, then ESC [p, each closed by CR.
    EXPECT_EQ(d.send("PG1\r"), "110 1.8\r\x06\r\x1b[p\r");
    EXPECT_EQ(d.send(block("1234", "HELLO")), ACK_CR);
}

TEST(HostLogon, PasswordOfUpToSixCharacters) {
    SimDriver ok;
    ok.numericQuiet();
    ok.send("ATDT5551234\r");
    ok.send("\r");
    EXPECT_EQ(ok.send("\x1bPG1ABC123\r"), "110 1.8\r\x06\r\x1b[p\r");

    // A second driver gives the long password a call of its own. ABC1234 is seven characters, one
    // over the limit, while ABC123 above is exactly six.
    SimDriver tooLong;
    tooLong.numericQuiet();
    tooLong.send("ATDT5551234\r");
    tooLong.send("\r");
    EXPECT_EQ(tooLong.send("\x1bPG1ABC1234\r"), NAK_CR);
}

TEST(HostLogon, BannerAndNoiseComeOnceBeforeTheFirstPrompt) {
    Options o;
    o.host.banner = "WELCOME TO PAGENET";
    o.host.noise = true;
    SimDriver d(o);
    d.numericQuiet();
    d.send("ATDT5551234\r");
    // The length 4 is needed because the noise holds a zero byte; built from the bare literal, the
    // string would end after FFh.
    EXPECT_EQ(d.send("\r"), std::string("\xff\x00\x8c~", 4) + "WELCOME TO PAGENET\r\nID=");
    EXPECT_EQ(d.send("\r"), "ID=");
}

TEST(HostLogon, BadLogonIsRefusedAndThirdEndsTheCall) {
    SimDriver d;
    d.numericQuiet();
    d.send("ATDT5551234\r");
    d.send("\r");
    // Two different faults, a wrong digit and then lower case, each use up one try. The mode check
    // after them shows that the call survives two refusals, so it is the third that ends it.
    EXPECT_EQ(d.send("\x1bPG2\r"), NAK_CR);
    EXPECT_EQ(d.send("\x1bpg1\r"), NAK_CR);
    EXPECT_EQ(d.sim.mode(), Mode::Online);
    // The trailing 3 is the modem's own result for the lost call, following the host's farewell in
    // the same read.
    EXPECT_EQ(d.send("\x1b"
                     "ABC\r"),
              ESC_EOT_CR + "3\r");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
}

TEST(HostLogon, ImproperLogonScenarioAnswersBel) {
    Options o;
    o.host.improperLogon = true;
    SimDriver d(o);
    d.numericQuiet();
    d.send("ATDT5551234\r");
    d.send("\r");
    EXPECT_EQ(d.send("\x1bPG1\r"), "\x07\r");
    // Repeated to show that the answer stays the same and the call stays up.
    EXPECT_EQ(d.send("\x1bPG1\r"), "\x07\r");
    // Not logged on: a block is not taken.
    EXPECT_EQ(d.send(block("1234", "HELLO")).find('\x06'), std::string::npos);
    EXPECT_TRUE(d.pages().empty());
}

TEST(HostPages, AcceptedBlockIsAcknowledgedAndRecorded) {
    SimDriver d;
    d.loggedOn();
    // Written out with its checksum instead of using block(), so that this case does not rest on
    // tapChecksum for both sides of the comparison.
    EXPECT_EQ(d.send("\x02"
                     "123\rABC\r\x03"
                     "17;\r"),
              ACK_CR);
    EXPECT_EQ(d.send(block("5550001", "")), ACK_CR);
    // The CR inside the text must survive: the first CR ends the pager id, and just the one before
    // ETX closes the text.
    EXPECT_EQ(d.send(block("5550002", "LINE ONE\rLINE TWO")), ACK_CR);
    auto pages = d.pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].type, PageType::Alpha);
    EXPECT_EQ(pages[0].pager, "123");
    EXPECT_EQ(pages[0].text, "ABC");
    EXPECT_EQ(pages[1].pager, "5550001");
    EXPECT_EQ(pages[1].text, "");
    EXPECT_EQ(pages[2].text, "LINE ONE\rLINE TWO");
}

TEST(HostPages, BlockSplitAcrossReadsAndNoiseBetweenBlocks) {
    SimDriver d;
    d.loggedOn();
    const std::string b = block("42", "SPLIT");
    // Stops one byte short, so that the final CR alone brings the ACK; a reply to an earlier byte
    // would fail here.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) EXPECT_EQ(d.send(b.substr(i, 1)), "");
    EXPECT_EQ(d.send(b.substr(b.size() - 1)), ACK_CR);
    EXPECT_EQ(d.send("\r\rzz"), "");
    // A block abandoned half-way and started again counts from the new STX.
    EXPECT_EQ(d.send("\x02"
                     "99\rPART" +
                     block("43", "WHOLE")),
              ACK_CR);
    ASSERT_EQ(d.pages().size(), 2u);
    EXPECT_EQ(d.pages()[1].pager, "43");
}

TEST(HostPages, FaultyBlocksAreNakked) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string goodSum = block("123", "ABC");
    std::string wrongSum = goodSum;
    // The position before the closing CR holds the last checksum character, ";" for this block, so
    // "17;" becomes "17<", off by one.
    wrongSum[wrongSum.size() - 2] = '<';
    // This block and the next two are malformed but get a correct checksum when the cases are
    // built, so the NAK can come from nothing but their structure.
    const std::string noIdCr = "\x02"
                               "123ABC\r\x03";
    const std::string noTextCr = "\x02"
                                 "123\rABC\x03";
    const std::string emptyId = "\x02\rABC\r\x03";
    const Case cases[] = {
        {"wrong checksum", wrongSum},
        {"one field only", noIdCr + tapChecksum(noIdCr) + "\r"},
        {"no CR after text", noTextCr + tapChecksum(noTextCr) + "\r"},
        {"empty pager id", emptyId + tapChecksum(emptyId) + "\r"},
        {"no CR after checksum", goodSum.substr(0, goodSum.size() - 1) + "X"},
    };
    for (const auto& c : cases) {
        // A new driver for each case keeps one fault from affecting the next.
        SimDriver d;
        d.loggedOn();
        EXPECT_EQ(d.send(c.bytes), NAK_CR) << c.name;
        EXPECT_TRUE(d.pages().empty()) << c.name;
        // The good block after the fault shows that the call is still up and that no bytes of the
        // bad one are left over.
        EXPECT_EQ(d.send(block("123", "ABC")), ACK_CR) << c.name << ": resend";
    }
}

TEST(HostScenarios, NakTheFirstBlocks) {
    Options o;
    o.host.nakBlocks = 2;
    SimDriver d(o);
    d.loggedOn();
    EXPECT_EQ(d.send(block("123", "ABC")), NAK_CR);
    EXPECT_EQ(d.send(block("123", "ABC")), NAK_CR);
    EXPECT_EQ(d.send(block("123", "ABC")), ACK_CR);
    // The blocks sent were valid, yet the two answered with NAK are not recorded, so a client's
    // resend does not double the page.
    EXPECT_EQ(d.pages().size(), 1u);
}

TEST(HostScenarios, RefusedPagerIdGetsRs) {
    Options o;
    o.host.refused = {"666", "777"};
    SimDriver d(o);
    d.loggedOn();
    EXPECT_EQ(d.send(block("666", "NO")), RS_CR);
    EXPECT_EQ(d.send(block("123", "YES")), ACK_CR);
    // Comes after an accepted page, to show that the refusal depends on the id and not on the
    // place in the call.
    EXPECT_EQ(d.send(block("777", "NO")), RS_CR);
    ASSERT_EQ(d.pages().size(), 1u);
    EXPECT_EQ(d.pages()[0].pager, "123");
}

TEST(HostScenarios, DisconnectAfterAcceptedPages) {
    Options o;
    o.host.disconnectAfter = 1;
    SimDriver d(o);
    d.loggedOn();
    EXPECT_EQ(d.send(block("123", "ONE")), ACK_CR);
    // With a limit of one, the second block is not acknowledged but triggers the hang-up, and it
    // is not recorded either.
    EXPECT_EQ(d.send(block("123", "TWO")), ESC_EOT_CR + "3\r");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
    EXPECT_EQ(d.pages().size(), 1u);
    // The count is per call: the next call takes one page again.
    d.send("ATDT5551234\r\r\x1bPG1\r");
    // The line before sends dialling, the CR for the prompt and the logon in one go; an ACK here
    // means that all three were taken in order.
    EXPECT_EQ(d.send(block("123", "THREE")), ACK_CR);
}

TEST(HostScenarios, StatusLineBeforeAck) {
    Options o;
    o.host.statusLines = true;
    SimDriver d(o);
    d.loggedOn();
    EXPECT_EQ(d.send(block("123", "ABC")), "211 Page(s) Sent\r" + ACK_CR);
}

TEST(HostScenarios, RepliesWaitForTheDelay) {
    Options o;
    o.replyDelay = 3'000'000;
    SimDriver d(o);
    d.numericQuiet();
    d.send("ATDT5551234\r");
    EXPECT_EQ(d.at(3'000'000), "1\r");
    EXPECT_EQ(d.send("\r"), "");
    // The times given to at() are absolute. The CR went out at 3,000,000, so its answer is due at
    // 6,000,000 and must not show one unit earlier.
    EXPECT_EQ(d.at(5'999'999), "");
    EXPECT_EQ(d.at(6'000'000), "ID=");
}

TEST(HostEnd, EotIsAnsweredAndTheHostHangsUp) {
    SimDriver d;
    d.loggedOn();
    ASSERT_EQ(d.send(block("123", "ABC")), ACK_CR);
    EXPECT_EQ(d.send("\x04\r"), ESC_EOT_CR + "3\r");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
    EXPECT_TRUE(d.sawEvent(EventKind::CallEnded));
    // A plain command answered with 0 confirms that the modem itself is listening again, not the
    // host.
    EXPECT_EQ(d.send("AT\r"), "0\r");
}

TEST(HostEnd, DtrDropMidBlockStartsTheNextCallClean) {
    SimDriver d;
    d.loggedOn();
    // Breaks off before ETX, which leaves the host in the middle of a block when DTR drops.
    d.send("\x02"
           "123\rHALF");
    d.dropDtr();
    ASSERT_EQ(d.send("ATDT5551234\r"), "1\r");
    // Waiting for the logon again, not for the rest of the old block.
    EXPECT_EQ(d.send("\r"), "ID=");
    EXPECT_EQ(d.send("\x1bPG1\r"), "110 1.8\r\x06\r\x1b[p\r");
    // The half block must not turn up as a page, neither at the drop nor after the new logon.
    EXPECT_TRUE(d.pages().empty());
}

}  // namespace
}  // namespace pagersim
