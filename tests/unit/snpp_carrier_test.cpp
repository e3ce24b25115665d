// The SNPP carrier against scripted servers of the virtual network: each
// kind of reply and what becomes of the page, greetings, LOGI, DATA, the
// bounds on a server that never answers, never stops or hangs up, maxlen,
// and the password kept out of the trace.
#include <cstdio>
#include <memory>

#include "harness.h"
#include "memory_trace.h"
#include "network_carrier_support.h"
#include "paging/snpp_carrier.h"
#include "paging/snpp_client.h"
#include "platform/line_trace.h"
#include "platform/virtual_network.h"
#include "platform/wait.h"

namespace {

// Fixture for the session tests: scripted peers live in the virtual network, and reply waits and
// connect waits run on the machine's virtual clock, so timings can be checked without real delay.
// The context is built from progress, so progress must stay declared before it.
class SnppCarrierTest : public HeadlessTest {
protected:
    // A server at host:444 that greets and takes pages for 5551234.
    VirtualPeer& server(const std::string& host)
    {
        VirtualPeer& peer = net.listen(host, 444);
        peer.greet("220 SNPP ready\r\n", 10);
        return peer;
    }
    // Scripts a server that accepts a whole page. Tests that want a different reply to one of
    // these commands register it before calling this, and their expected outcomes depend on the
    // earlier entry being the one that answers. MESS is matched without its line end, so one entry
    // serves whatever text follows.
    static void takesPages(VirtualPeer& peer)
    {
        peer.on("PAGE 5551234\r\n", "250 Pager ID Accepted\r\n", 5);
        peer.on("MESS ", "250 Message OK\r\n", 5);
        peer.on("SEND\r\n", "250 Message Sent Successfully #A17\r\n", 5);
        peer.on("RESE\r\n", "250 Reset OK\r\n", 5);
        peer.on("QUIT\r\n", "221 OK, Goodbye\r\n", 5);
    }
    // Makes a new carrier for each run and destroys it on return, so a second call in the same
    // test starts a session of its own. The network and the recorded progress are shared between
    // the runs.
    DeliveryRun deliver(const Carrier& config, const std::vector<PageRequest>& pages)
    {
        std::unique_ptr<PageCarrier> carrier = makeSnppCarrier(config);
        return deliverThrough(*carrier, context, pages);
    }
    // The name and kind given here form the "office (snpp)" prefix that the expected reasons and
    // progress texts carry.
    static Carrier office(const char* host) { return carrierLine("office", CarrierKind::snpp, host, 444); }

    VirtualNetwork net{machine};
    RecordedProgress progress;
    DeliveryContext context{progress};
};

TEST_F(SnppCarrierTest, AOneLinePageGoesByMessAndKeepsSendsReplyAsItsReference)
{
    VirtualPeer& peer = server("snpp.test");
    takesPages(peer);
    const DeliveryRun run = deliver(office("snpp.test"), {pageTo("5551234", "Call the desk")});
    ASSERT_TRUE(run.begun.open) << run.begun.reason;
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    // The reference is the reply's text with the 250 code taken off.
    EXPECT_EQ(run.outcomes[0].reference, "Message Sent Successfully #A17");
    EXPECT_EQ(peer.received(), "PAGE 5551234\r\nMESS Call the desk\r\nSEND\r\nQUIT\r\n");
    EXPECT_TRUE(progress.saw("Connecting to office (snpp)"));
    EXPECT_TRUE(progress.saw("Page Sent to Pager 5551234"));
    EXPECT_TRUE(progress.saw("Closing connection to office (snpp)"));
    // Moves the virtual clock on by a step so that the peer can take note of the close before
    // programClosed is read.
    waitForEvent(machine.nowMs + 1);
    EXPECT_TRUE(peer.programClosed);
}

TEST_F(SnppCarrierTest, EachReplyGivesItsOutcomeAndAFailedPageIsReset)
{
    struct Case {
        const char* name;
        const char* command;  // what the reply answers: the first page's alone (SEND: after its text)
        const char* reply;
        PageResult result;
        const char* reason;
        bool sessionGoesOn;  // RESE sent and the next page taken
    };
    // The code alone does not settle the result: 550 refuses the page when it names a bad pager,
    // but fails it as "login needed" when its text asks for a login. A refusal gives the bare
    // reply text as its reason, while a failure adds the carrier's prefix, and outside the login
    // cases it keeps the code too.
    const Case cases[] = {
        {"550 to PAGE: refused", "PAGE 5551234\r\n", "550 Error, Invalid Pager ID\r\n", PageResult::refused,
         "Error, Invalid Pager ID", true},
        {"552 to SEND: refused", "first\r\nSEND\r\n", "552 Maximum Entries Exceeded\r\n", PageResult::refused,
         "Maximum Entries Exceeded", true},
        {"554 to SEND: failed", "first\r\nSEND\r\n", "554 Gateway unavailable\r\n", PageResult::failed,
         "office (snpp): 554 Gateway unavailable", true},
        {"503 to MESS: failed", "MESS first\r\n", "503 Error, out of order\r\n", PageResult::failed,
         "office (snpp): 503 Error, out of order", true},
        {"530 to PAGE: login needed", "PAGE 5551234\r\n", "530 Authentication required\r\n", PageResult::failed,
         "office (snpp): login needed: Authentication required", true},
        {"550 asking for a login", "PAGE 5551234\r\n", "550 Must LOGIn first\r\n", PageResult::failed,
         "office (snpp): login needed: Must LOGIn first", true},
        {"421 to PAGE: failed, session over", "PAGE 5551234\r\n", "421 Too busy, closing\r\n", PageResult::failed,
         "office (snpp): 421 Too busy, closing", false},
    };
    int n = 0;
    // Each case has a host of its own, so replies, received bytes and the connection count are not
    // mixed with those of another case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "case" + std::to_string(++n) + ".test";
        VirtualPeer& peer = server(host);
        // Goes in before takesPages so that the case's reply comes ahead of the general one. The
        // SEND cases include the first page's text in the pattern: "first\r\nSEND\r\n" does not
        // match after "second", so the second page still gets the normal 250.
        peer.on(c.command, c.reply, 5);
        // takesPages answers PAGE for 5551234 only, so the second pager needs its own entry.
        peer.on("PAGE 5550002\r\n", "250 Pager ID Accepted\r\n", 5);
        takesPages(peer);
        const DeliveryRun run =
            deliver(office(host.c_str()), {pageTo("5551234", "first"), pageTo("5550002", "second", 1)});
        ASSERT_FALSE(run.outcomes.empty());
        EXPECT_EQ(run.outcomes[0].result, c.result);
        EXPECT_EQ(run.outcomes[0].reason, c.reason);
        EXPECT_EQ(run.outcomes[0].permanent, false);  // a failure here lets the route fall back
        EXPECT_EQ(peer.received().find("RESE\r\n") != std::string::npos, c.sessionGoesOn);
        // After 421 the second page is not tried at all: it has no outcome, rather than a failed
        // one.
        EXPECT_EQ(run.outcomes.size(), c.sessionGoesOn ? 2u : 1u);
        if (c.sessionGoesOn) {
            EXPECT_EQ(run.outcomes[1].result, PageResult::sent);
        } else {
            EXPECT_EQ(run.after.reason, c.reason);
        }
        // The second page must follow on the same connection, and a session ended by 421 must not
        // be opened again within the run.
        EXPECT_EQ(peer.connections, 1);
    }
}

TEST_F(SnppCarrierTest, GreetingsAreReadWholeAndABadOneEndsTheSession)
{
    struct Case {
        const char* name;
        const char* greeting;
        bool open;
        const char* reason;
    };
    // A greeting may span several lines, either with a hyphen after the code or as 214 lines
    // closed by a line with another code. If reading stopped at the first line, the rest would be
    // taken for the reply to PAGE.
    const Case cases[] = {
        {"one line", "220 ready\r\n", true, ""},
        {"214 lines ended by 250", "214 Welcome\r\n214 Level 1 and 2\r\n250 ready\r\n", true, ""},
        {"continuation lines", "220-Acme paging\r\n220-Be brief\r\n220 ready\r\n", true, ""},
        {"LF alone ends a line", "220 ready\n", true, ""},
        {"421 at once", "421 Too many connections\r\n", false, "office (snpp): greeted with 421 Too many connections"},
        {"not a reply", "HELLO\r\n", false, "office (snpp): an unreadable reply: HELLO"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "greet" + std::to_string(++n) + ".test";
        // Listens directly instead of through server(), which would script the normal 220
        // greeting.
        VirtualPeer& peer = net.listen(host, 444);
        peer.greet(c.greeting);
        takesPages(peer);
        const DeliveryRun run = deliver(office(host.c_str()), {pageTo("5551234", "hi")});
        waitForEvent(machine.nowMs + 1);  // the peer reads what was sent last
        EXPECT_EQ(run.begun.open, c.open);
        EXPECT_EQ(run.begun.reason, c.reason);
        // A bad greeting still gets a QUIT, but no page command goes out before it.
        EXPECT_EQ(peer.received(), c.open ? "PAGE 5551234\r\nMESS hi\r\nSEND\r\nQUIT\r\n" : "QUIT\r\n");
    }
}

TEST_F(SnppCarrierTest, ServersThatNeverAnswerNeverStopOrHangUpFailThePageWithTheReason)
{
    struct Case {
        const char* name;
        std::function<void(VirtualPeer&)> misbehave;
        const char* reason;
        int64_t endsByMs;  // virtual time from the start, at the latest
    };
    // The silent case allows the 10 ms greeting and the 30,000 ms reply wait, about 30,010 ms in
    // all. The 30,100 ms limit leaves no room for a second long wait, such as one for an answer to
    // QUIT.
    const Case cases[] = {
        {"silence after PAGE", [](VirtualPeer&) {}, "office (snpp): no reply within 30 s", 30100},
        {"continuation lines without end",
         [](VirtualPeer& p) {
             std::string endless;
             // 500 lines of 29 bytes make 14,500 bytes. Each line is well under 512 bytes, so it
             // is the length of the whole reply that must stop the reading, not the line limit.
             for (int i = 0; i < 500; ++i) endless += "214-this reply does not end\r\n";
             p.on("PAGE 5551234\r\n", endless, 5);
         },
         "office (snpp): a reply that does not end", 1000},
        {"a line without end", [](VirtualPeer& p) { p.on("PAGE 5551234\r\n", "250 " + std::string(100000, 'x'), 5); },
         "office (snpp): a reply line longer than 512 bytes", 1000},
        {"closed in the middle of the page",
         [](VirtualPeer& p) {
             p.on("PAGE 5551234\r\n", "250 Pager ID Accepted\r\n", 5);
             p.closeOn("MESS ", 5);
         },
         "office (snpp): connection closed by the peer", 1000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "bad" + std::to_string(++n) + ".test";
        VirtualPeer& peer = server(host);
        c.misbehave(peer);
        // The virtual clock runs on from case to case, so each limit is measured from its own
        // start.
        const int64_t start = machine.nowMs;
        const DeliveryRun run = deliver(office(host.c_str()), {pageTo("5551234", "hi"), pageTo("5550002", "two")});
        ASSERT_EQ(run.outcomes.size(), 1u);  // the session carries no more
        EXPECT_EQ(run.outcomes[0].result, PageResult::failed);
        EXPECT_EQ(run.outcomes[0].reason, c.reason);
        EXPECT_FALSE(run.after.open);
        EXPECT_LE(machine.nowMs - start, c.endsByMs);
        // RESE is for a session that can go on. Here the replies can no longer be relied on or the
        // connection is gone, so nothing tries to reset the page.
        EXPECT_EQ(peer.received().find("RESE"), std::string::npos);
    }
}

TEST_F(SnppCarrierTest, ASlowServerMeetsTheSessionsBound)
{
    VirtualPeer& peer = server("slow.test");
    // Each 25 s reply stays inside the 30 s reply wait, so only the bound on the whole session can
    // end this run. Three pages take 9 x 25 = 225 s, and the fourth page's replies would come at
    // about 250, 275 and 300 s.
    peer.on("PAGE 5551234\r\n", "250 Pager ID Accepted\r\n", 25000);
    peer.on("MESS ", "250 Message OK\r\n", 25000);
    peer.on("SEND\r\n", "250 Message Sent\r\n", 25000);
    std::vector<PageRequest> pages;
    // Six pages are queued so that two are left over when the bound is met; they must get no
    // outcome.
    for (int i = 0; i < 6; ++i) pages.push_back(pageTo("5551234", "slow", i));
    const DeliveryRun run = deliver(office("slow.test"), pages);
    // Three replies of 25 s a page: the fourth page's SEND would be answered past the bound.
    ASSERT_EQ(run.outcomes.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.outcomes[static_cast<size_t>(i)].result, PageResult::sent) << i;
    EXPECT_EQ(run.outcomes[3].result, PageResult::failed);
    EXPECT_EQ(run.outcomes[3].reason, "office (snpp): the session took longer than its bound");
    EXPECT_EQ(run.after.reason, run.outcomes[3].reason);
    // The clock is read as it stands, without subtracting a start, so time spent before the
    // delivery would count against the bound too.
    EXPECT_LE(machine.nowMs, snppSessionBoundMs);
}

TEST_F(SnppCarrierTest, AConnectionThatCannotBeMadeIsTheSessionsReason)
{
    net.refuse("down.test", 444);
    // A refused connection fails with an answer, while a dropped one gives none and must use up
    // the connect wait, no more and no less.
    net.drop("void.test", 444);
    const DeliveryRun refused = deliver(office("down.test"), {pageTo("5551234", "hi")});
    EXPECT_FALSE(refused.begun.open);
    EXPECT_EQ(refused.begun.reason, "office (snpp): down.test:444: Connection refused");
    EXPECT_TRUE(progress.saw("office (snpp): down.test:444: Connection refused"));
    const int64_t start = machine.nowMs;
    const DeliveryRun silent = deliver(office("void.test"), {pageTo("5551234", "hi")});
    EXPECT_EQ(silent.begun.reason, "office (snpp): void.test:444: Connection timed out");
    EXPECT_EQ(machine.nowMs - start, snppConnectWaitMs);
}

TEST_F(SnppCarrierTest, ATextWithLineBreaksGoesByDataDotStuffedAndByMessWhenDataIsUnknown)
{
    // Mixes a bare LF, a line starting with a dot and an empty line, so that line ends, dot
    // stuffing and kept blank lines are all tested by one text.
    const char* text = "first\n.dot line\r\n\r\nlast";
    VirtualPeer& withData = server("data.test");
    withData.on("DATA\r\n", "354 Begin Input; End with <CR><LF>'.'<CR><LF>\r\n", 5);
    withData.on("\r\n.\r\n", "250 Message OK\r\n", 5);
    takesPages(withData);
    const DeliveryRun byData = deliver(office("data.test"), {pageTo("5551234", text)});
    ASSERT_EQ(byData.outcomes.size(), 1u);
    EXPECT_EQ(byData.outcomes[0].result, PageResult::sent);
    // The bare LF goes out as CRLF and ".dot line" as "..dot line". The stuffing keeps a line of
    // the text from being read as the lone dot that ends the input.
    EXPECT_EQ(withData.received(), "PAGE 5551234\r\nDATA\r\nfirst\r\n..dot line\r\n\r\nlast\r\n.\r\nSEND\r\nQUIT\r\n");

    VirtualPeer& levelOne = server("level1.test");
    levelOne.on("DATA\r\n", "500 Command Not Implemented\r\n", 5);
    takesPages(levelOne);
    const DeliveryRun byMess = deliver(office("level1.test"), {pageTo("5551234", text)});
    ASSERT_EQ(byMess.outcomes.size(), 1u);
    EXPECT_EQ(byMess.outcomes[0].result, PageResult::sent);
    // The 500 to DATA does not fail the page: the same page goes on with MESS, without RESE or a
    // second PAGE. Each line break becomes one space, so the blank line leaves two, and the dot is
    // not doubled because MESS has no end marker.
    EXPECT_EQ(levelOne.received(), "PAGE 5551234\r\nDATA\r\nMESS first .dot line  last\r\nSEND\r\nQUIT\r\n");
}

TEST_F(SnppCarrierTest, SeveralPagesGoOnOneConnectionAndATooLongTextIsRefusedBeforeAnythingIsSent)
{
    VirtualPeer& peer = server("snpp.test");
    peer.on("PAGE 5550002\r\n", "250 Pager ID Accepted\r\n", 5);
    takesPages(peer);
    Carrier config = office("snpp.test");
    config.options.maxLength = 10;
    // "eleven char" has 11 characters against a limit of 10. Its refusal must not end the session,
    // so the third page still goes out.
    const DeliveryRun run =
        deliver(config, {pageTo("5551234", "one"), pageTo("5550002", "eleven char", 1), pageTo("5550002", "three", 2)});
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(run.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(run.outcomes[1].reason, "Message longer than 10 characters for office (snpp)");
    EXPECT_EQ(run.outcomes[2].result, PageResult::sent);
    EXPECT_EQ(peer.connections, 1);
    // PAGE 5550002 appears once, for the third page. The refused page left no command behind, and
    // so needs no RESE.
    EXPECT_EQ(peer.received(), "PAGE 5551234\r\nMESS one\r\nSEND\r\nPAGE 5550002\r\nMESS three\r\nSEND\r\nQUIT\r\n");
}

TEST_F(SnppCarrierTest, LogiGoesFirstAndItsPasswordIsMaskedInTheTrace)
{
    // Must exist before the deliveries so that both sessions are recorded.
    MemoryTrace trace;
    ASSERT_TRUE(trace.opened());

    VirtualPeer& peer = server("snpp.test");
    // The server repeats the password in its reply, so masking has to cover received lines as well
    // as the command sent.
    peer.on("LOGI desk s3cret\r\n", "250 Login OK (s3cret)\r\n", 5);
    takesPages(peer);
    VirtualPeer& strict = server("strict.test");
    strict.on("LOGI desk s3cret\r\n", "550 Bad login\r\n", 5);
    takesPages(strict);
    Carrier config = office("snpp.test");
    config.options.login = CarrierLogin{"desk", Secret("s3cret")};
    const DeliveryRun run = deliver(config, {pageTo("5551234", "hi")});
    // Only the host changes; the login stays in the config, so the second server is sent the same
    // LOGI.
    config.address.host = "strict.test";
    const DeliveryRun refused = deliver(config, {pageTo("5551234", "hi")});
    waitForEvent(machine.nowMs + 1);
    const std::string text = trace.finish();

    EXPECT_EQ(peer.received(), "LOGI desk s3cret\r\nPAGE 5551234\r\nMESS hi\r\nSEND\r\nQUIT\r\n");
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_FALSE(refused.begun.open);
    EXPECT_EQ(refused.begun.reason, "office (snpp): login refused: 550 Bad login");
    // This server would take the page, so the missing PAGE shows that the refused login stopped
    // the session.
    EXPECT_EQ(strict.received(), "LOGI desk s3cret\r\nQUIT\r\n");
    EXPECT_NE(text.find("LOGI desk ********<CR><LF>"), std::string::npos) << text;
    EXPECT_NE(text.find("250 Login OK (********)"), std::string::npos) << text;
    // The masked lines found above show that the trace did record the login, so this check cannot
    // pass merely because the text is empty.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    for (const std::string& shown : progress.texts) EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
}

TEST_F(SnppCarrierTest, ACheckReadsTheGreetingAndQuits)
{
    VirtualPeer& peer = server("snpp.test");
    takesPages(peer);
    net.refuse("down.test", 444);
    std::unique_ptr<PageCarrier> live = makeSnppCarrier(office("snpp.test"));
    std::unique_ptr<PageCarrier> dead = makeSnppCarrier(office("down.test"));
    const CarrierCheck up = live->check(context);
    const CarrierCheck down = dead->check(context);
    EXPECT_TRUE(up.answered);
    EXPECT_EQ(up.state, "220 SNPP ready");
    // A check sends neither LOGI nor PAGE, so it tells only that the server answers and greets.
    EXPECT_EQ(peer.received(), "QUIT\r\n");
    waitForEvent(machine.nowMs + 1);
    // The carrier is still in scope here, so the connection was closed by check itself and not by
    // the carrier's destruction.
    EXPECT_TRUE(peer.programClosed);
    EXPECT_FALSE(down.answered);
    EXPECT_EQ(down.state, "office (snpp): down.test:444: Connection refused");
}

TEST(SnppText, DataBodyAndOneLine)
{
    // CRLF, LF and CR each count as one line break and come out as CRLF. A leading dot gains one
    // more, so "..c" becomes "...c", and the unfinished last line "d" is ended before the closing
    // dot.
    EXPECT_EQ(snppDataBody("a\r\n.b\n..c\rd"), "a\r\n..b\r\n...c\r\nd\r\n.\r\n");
    // A text of a single dot would otherwise end the input at once and leave the message empty.
    EXPECT_EQ(snppDataBody("."), "..\r\n.\r\n");
    // CRLF gives one space, not two.
    EXPECT_EQ(snppOneLine("a\r\nb\nc\rd"), "a b c d");
}

}  // namespace
