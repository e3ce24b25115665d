// TAP over TCP against a scripted encoder on the virtual network: the logon
// as on a call (with a password, or none at all with login=implied), the
// replies to blocks (ACK, RS, NAK and the resend), the EOT at the end, a host
// that hangs up mid-page, and the password masked in the trace.
#include <cstdio>
#include <memory>
#include <set>

#include "harness.h"
#include "memory_trace.h"
#include "network_carrier_support.h"
#include "paging/tap_tcp_carrier.h"
#include "platform/line_trace.h"
#include "platform/virtual_network.h"
#include "platform/wait.h"

namespace {

// An encoder's TAP port: "ID=" for each CR before the logon, the go-ahead for
// ESC "PG1" and the right password (BEL for a wrong one), ACK for a block
// (RS for a refused pager, NAK for the first `naks` blocks), ESC EOT CR and
// the close for EOT CR.
struct ScriptedEncoder {
    VirtualPeer* peer = nullptr;
    std::string password;
    bool loggedOn = false;  // true from the start: the logon is implied
    bool silent = false;
    bool closeAtBlock = false;
    std::set<std::string> refused;
    int naks = 0;
    std::vector<std::string> pagers;  // of each block received
    std::string buffer;

    void attach(VirtualPeer& p)
    {
        peer = &p;
        p.onReceive = [this](const std::string& chunk) { take(chunk); };
    }

    void take(const std::string& chunk)
    {
        if (silent) return;
        buffer += chunk;
        while (!buffer.empty() && step()) {
        }
    }

    // One item off the buffer; false while it is incomplete.
    bool step()
    {
        if (buffer[0] == '\x02') return block();
        if (buffer.rfind("\x04\r", 0) == 0) {
            buffer.erase(0, 2);
            peer->sayAfter(5, "\x1B\x04\r");
            peer->closeAfter(10);
            return true;
        }
        if (!loggedOn && buffer[0] == '\x1B') return logon();
        if (!loggedOn && buffer[0] == '\r') peer->sayAfter(5, "ID=");
        buffer.erase(0, 1);
        return true;
    }

    bool logon()
    {
        const size_t cr = buffer.find('\r');
        if (cr == std::string::npos) return false;
        const bool right = buffer.substr(0, cr) == "\x1BPG1" + password;
        buffer.erase(0, cr + 1);
        loggedOn = right;
        peer->sayAfter(5, right ? "110 1.8\r\x06\r\x1B[p\r" : "\x07\r");
        return true;
    }

    bool block()
    {
        const size_t etx = buffer.find('\x03');
        if (etx == std::string::npos || buffer.size() < etx + 5) return false;
        const std::string pager = buffer.substr(1, buffer.find('\r') - 1);
        buffer.erase(0, etx + 5);
        pagers.push_back(pager);
        if (closeAtBlock) {
            peer->closeAfter(5);
        } else if (naks > 0) {
            --naks;
            peer->sayAfter(5, "\x15\r");
        } else {
            peer->sayAfter(5, refused.count(pager) ? "\x1E\r" : "\x06\r");
        }
        return true;
    }
};

class TapTcpCarrierTest : public HeadlessTest {
protected:
    ScriptedEncoder& encoder(const std::string& host)
    {
        encoders.push_back(std::make_unique<ScriptedEncoder>());
        encoders.back()->attach(net.listen(host, 64250));
        return *encoders.back();
    }
    static Carrier tapLine(const char* host) { return carrierLine("encoder", CarrierKind::tap, host, 64250); }
    DeliveryRun deliver(const Carrier& config, const std::vector<PageRequest>& pages)
    {
        std::unique_ptr<PageCarrier> carrier = makeTapTcpCarrier(config);
        DeliveryRun run = deliverThrough(*carrier, context, pages);
        waitForEvent(machine.nowMs + 1);  // the peer reads what was sent last
        return run;
    }

    VirtualNetwork net{machine};
    std::vector<std::unique_ptr<ScriptedEncoder>> encoders;
    RecordedProgress progress;
    DeliveryContext context{progress};
};

TEST_F(TapTcpCarrierTest, TheLogonIsTheCallsWithItsOptions)
{
    struct Case {
        const char* name;
        bool implied;
        const char* password;      // the carrier's
        const char* hostPassword;  // the encoder's
        bool silent;
        const char* reason;     // empty: the session opens
        const char* sentFirst;  // what the program sent before the block
    };
    const Case cases[] = {
        {"plain logon", false, "", "", false, "", "\r\x1BPG1\r"},
        {"with a password", false, "pw42", "pw42", false, "", "\r\x1BPG1pw42\r"},
        {"implied login", true, "", "", false, "", ""},
        {"wrong password", false, "nope", "pw42", false, "Improper Logon", "\r\x1BPG1nope\r\x1BPG1nope\r"},
        {"a host that never prompts", false, "", "", true, "No Logon Response from Host Computer", "\r\r\r\r\r\r"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "enc" + std::to_string(++n) + ".test";
        ScriptedEncoder& enc = encoder(host);
        enc.password = c.hostPassword;
        enc.loggedOn = c.implied;
        enc.silent = c.silent;
        Carrier config = tapLine(host.c_str());
        config.options.impliedLogon = c.implied;
        config.options.tapPassword = Secret(c.password);
        const DeliveryRun run = deliver(config, {pageTo("1234", "hello")});
        EXPECT_EQ(run.begun.open, *c.reason == '\0');
        EXPECT_EQ(run.begun.reason, c.reason);
        const std::string& sent = enc.peer->received();
        if (run.begun.open) {
            ASSERT_EQ(run.outcomes.size(), 1u);
            EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
            EXPECT_EQ(sent.substr(0, sent.find('\x02')), c.sentFirst);
            EXPECT_EQ(sent.substr(sent.size() - 2), "\x04\r");
        } else {
            EXPECT_EQ(sent, c.sentFirst);  // no block, and no EOT to a session that never began
        }
    }
}

TEST_F(TapTcpCarrierTest, BlocksGetTheirRepliesOnOneConnectionAndTheSessionEndsWithEot)
{
    ScriptedEncoder& enc = encoder("enc.test");
    enc.refused = {"666"};
    enc.naks = 1;
    const DeliveryRun run =
        deliver(tapLine("enc.test"), {pageTo("1234", "one"), pageTo("666", "two", 1), pageTo("5678", "three", 2)});
    ASSERT_TRUE(run.begun.open) << run.begun.reason;
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(run.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(run.outcomes[1].reason, "Pager 666 has illegal ALPHA pager number");
    EXPECT_EQ(run.outcomes[2].result, PageResult::sent);
    EXPECT_EQ(enc.pagers, (std::vector<std::string>{"1234", "1234", "666", "5678"}));  // NAK: sent again
    EXPECT_EQ(enc.peer->connections, 1);
    EXPECT_TRUE(progress.saw("Connecting to encoder (tap)"));
    EXPECT_TRUE(progress.saw("Resending Message"));
    EXPECT_TRUE(progress.saw("Closing connection to encoder (tap)"));
    const std::string& sent = enc.peer->received();
    EXPECT_EQ(sent.substr(sent.size() - 2), "\x04\r");
    EXPECT_TRUE(enc.peer->programClosed);
}

TEST_F(TapTcpCarrierTest, AHostThatHangsUpMidPageFailsItWithTheReasonAndCarriesNoMore)
{
    ScriptedEncoder& enc = encoder("enc.test");
    enc.closeAtBlock = true;
    const int64_t start = machine.nowMs;
    const DeliveryRun run = deliver(tapLine("enc.test"), {pageTo("1234", "one"), pageTo("5678", "two", 1)});
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::failed);
    EXPECT_EQ(run.outcomes[0].reason, "encoder (tap): connection closed by the peer");
    EXPECT_FALSE(run.after.open);
    EXPECT_LT(machine.nowMs - start, 1000);
    EXPECT_EQ(enc.peer->received().find('\x04'), std::string::npos);
}

TEST_F(TapTcpCarrierTest, AConnectionThatCannotBeMadeIsTheSessionsReason)
{
    net.refuse("down.test", 64250);
    const DeliveryRun run = deliver(tapLine("down.test"), {pageTo("1234", "one")});
    EXPECT_FALSE(run.begun.open);
    EXPECT_EQ(run.begun.reason, "encoder (tap): down.test:64250: Connection refused");
}

TEST_F(TapTcpCarrierTest, ThePasswordIsMaskedInTheTraceAndACheckLogsOnAndSaysEot)
{
    MemoryTrace trace;
    ASSERT_TRUE(trace.opened());
    ScriptedEncoder& enc = encoder("enc.test");
    enc.password = "pw42";
    Carrier config = tapLine("enc.test");
    config.options.tapPassword = Secret("pw42");
    const CarrierCheck check = makeTapTcpCarrier(config)->check(context);
    waitForEvent(machine.nowMs + 1);
    const std::string text = trace.finish();

    EXPECT_TRUE(check.answered);
    EXPECT_EQ(check.state, "logged on");
    EXPECT_EQ(enc.peer->received(), "\r\x1BPG1pw42\r\x04\r");
    EXPECT_NE(text.find("PG1********<CR>"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw42"), std::string::npos) << text;
}

}  // namespace
