// The gateway's server loop on virtual time: clients are socket pairs handed
// to the server as if accepted, the delivery is a fake that takes virtual
// time, and the spool is a real one in the test's directory.
#include <fcntl.h>
#include <sys/socket.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gateway/gateway_server.h"
#include "gateway/hold_spool.h"
#include "harness.h"
#include "platform/clock.h"
#include "platform/tcp.h"
#include "platform/wait.h"

namespace {

constexpr int64_t startUtc = 1'800'000'000;

// HOLD's argument for an instant: "YYMMDDHHMMSS +0000".
std::string holdArgument(int64_t utc)
{
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm gmt{};
    gmtime_r(&t, &gmt);
    char text[32];
    std::strftime(text, sizeof text, "%y%m%d%H%M%S +0000", &gmt);
    return text;
}

// Knows "ann", "bob" and "cy"; refuses bob's pages, fails cy's. A delivery
// takes deliveryMs, with `meanwhile` run halfway through it.
class FakeDelivery final : public GatewayDelivery {
public:
    SnppRecipientCheck resolveRecipient(const std::string& recipient) override
    {
        return {recipient == "ann" || recipient == "bob" || recipient == "cy", 239};
    }
    ProgramClock clock() override { return {startUtc + (monotonicMs() - startMs) / 1000, 0}; }
    // Takes no latecomers: those are the dispatcher's (serve_delivery_test.cpp).
    void deliver(const std::vector<SnppTransaction>& batch, BatchFeed& feed) override
    {
        batches.push_back(batch);
        delayMilliseconds(deliveryMs / 2);
        if (meanwhile) meanwhile();
        delayMilliseconds(deliveryMs / 2);
        for (size_t t = 0; t < batch.size(); ++t) {
            std::vector<SnppPageOutcome> outcomes;
            for (const std::string& r : batch[t].recipients)
                outcomes.push_back({r,
                                    r == "bob"  ? SnppPageResult::refused
                                    : r == "cy" ? SnppPageResult::failed
                                                : SnppPageResult::sent,
                                    r == "ann" ? "" : "not " + r});
            feed.finished(t, outcomes);
        }
    }

    int64_t startMs = 0;  // set once the machine is in place
    int64_t deliveryMs = 4000;
    std::function<void()> meanwhile;
    std::vector<std::vector<SnppTransaction>> batches;
};

class GatewayServerTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        delivery.startMs = monotonicMs();
        options.log = [this](const std::string& line) { logged.push_back(line); };
    }

    // A connected client from the address: the test's end of the pair.
    int connect(GatewayServer& server, const std::string& address = "127.0.0.1")
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        ends.emplace_back(fds[1]);
        server.adopt(SocketFd(fds[0]), *parseIpAddress(address), address + ":" + std::to_string(ends.size()));
        return fds[1];
    }

    static void openSpool(HoldSpool& spool)
    {
        std::vector<SpoolProblem> problems;
        std::string error;
        ASSERT_TRUE(spool.open(problems, error)) << error;
    }
    static void say(int fd, const std::string& text) { ASSERT_EQ(tcpSend(fd, text), static_cast<int>(text.size())); }

    // What the client has been sent so far; closed is set when the server hung up.
    static std::string heard(int fd, bool* closed = nullptr)
    {
        std::string got;
        char buffer[512];
        for (;;) {
            const TcpReceived r = tcpReceive(fd, buffer, sizeof buffer);
            got.append(buffer, static_cast<size_t>(r.count));
            if (r.closed && closed) *closed = true;
            if (r.count == 0) return got;
        }
    }

    // Runs the server's passes for that long of virtual time.
    static void runFor(GatewayServer& server, int64_t ms)
    {
        const int64_t end = monotonicMs() + ms;
        while (monotonicMs() < end) server.step(end);
    }

    FakeDelivery delivery;
    GatewayOptions options;
    std::vector<std::string> logged;
    std::vector<SocketFd> ends;
};

TEST_F(GatewayServerTest, SendIsAnsweredAfterTheDeliveryAndClientsThatSentMeanwhileShareOneBatch)
{
    GatewayServer server(delivery, nullptr, options);
    const int a = connect(server), b = connect(server);
    say(a, "PAGE ann\r\nMESS boiler\r\nSEND\r\n");
    say(b, "PAGE bob\r\nPAGE ann\r\nMESS chiller\r\nSEND\r\n");
    server.step(monotonicMs() + 10);
    ASSERT_EQ(delivery.batches.size(), 1u);
    ASSERT_EQ(delivery.batches[0].size(), 2u);
    EXPECT_EQ(delivery.batches[0][1].text, "chiller");
    const std::string toA = heard(a), toB = heard(b);
    EXPECT_NE(toA.find("250 Message Sent"), std::string::npos) << toA;
    EXPECT_NE(toB.find("550 "), std::string::npos) << toB;
    EXPECT_NE(toB.find("not bob"), std::string::npos) << toB;
    EXPECT_NE(std::find(logged.begin(), logged.end(), "127.0.0.1:2: page to bob refused: not bob"), logged.end());
}

TEST_F(GatewayServerTest, WhileADeliveryWaitsAnotherClientIsReadAndAnswered)
{
    GatewayServer server(delivery, nullptr, options);
    const int sender = connect(server), other = connect(server);
    heard(other);  // the greeting
    std::string answeredMeanwhile, sendersReplyMeanwhile;
    delivery.meanwhile = [&] {
        say(other, "PAGE ann\r\n");
        delayMilliseconds(100);
        answeredMeanwhile = heard(other);
        sendersReplyMeanwhile = heard(sender);
        say(other, "MESS next\r\nSEND\r\n");
        delayMilliseconds(100);
    };
    say(sender, "PAGE cy\r\nMESS boiler\r\nSEND\r\n");
    server.step(monotonicMs() + 10);
    EXPECT_EQ(answeredMeanwhile, "250 Pager ID Accepted\r\n");
    EXPECT_EQ(sendersReplyMeanwhile.find("554"), std::string::npos) << "SEND answered before its delivery ended";
    EXPECT_NE(heard(sender).find("554 Message Failed"), std::string::npos);
    // The other's SEND waited for the next batch.
    delivery.meanwhile = nullptr;
    runFor(server, 10);
    ASSERT_EQ(delivery.batches.size(), 2u);
    EXPECT_EQ(delivery.batches[1][0].text, "next");
}

struct LimitCase {
    const char* name;
    std::function<void(GatewayOptions&)> configure;
    int clients;
    const char* address;
    int64_t quietMs;
    const char* lastHears;  // what the last client is told, "" for not even a greeting
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class GatewayLimits : public GatewayServerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(GatewayLimits, EachLimitIsAnsweredAndTheConnectionEnds)
{
    const LimitCase& c = GetParam();
    c.configure(options);
    GatewayServer server(delivery, nullptr, options);
    int last = -1;
    for (int i = 0; i < c.clients; ++i) last = connect(server, c.address);
    runFor(server, c.quietMs);
    bool closed = false;
    const std::string got = heard(last, &closed);
    if (*c.lastHears)
        EXPECT_NE(got.find(c.lastHears), std::string::npos) << got;
    else
        EXPECT_EQ(got, "");
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayLimits,
    ::testing::Values(LimitCase{"ConnectionsPastTheLimit", [](GatewayOptions& o) { o.maxConnections = 2; }, 3,
                                "127.0.0.1", 10, "421 Too Many Connections"},
                      LimitCase{"AnAddressOutsideTheAllowedNetworks", [](GatewayOptions&) {}, 1, "192.0.2.3", 10, ""},
                      LimitCase{"AnIdleClient", [](GatewayOptions&) {}, 1, "127.0.0.1", 61000, "421 Timeout"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(GatewayServerTest, AHeldPageWaitsInTheSpoolAndGoesWhenItsTimeComes)
{
    HoldSpool spool(".");
    ASSERT_NO_FATAL_FAILURE(openSpool(spool));
    GatewayServer server(delivery, &spool, options);
    const int client = connect(server);
    say(client, "PAGE ann\r\nMESS later\r\nHOLD " + holdArgument(startUtc + 120) + "\r\nSEND\r\n");
    runFor(server, 10);
    EXPECT_NE(heard(client).find("250 Message Held"), std::string::npos);
    EXPECT_EQ(spool.size(), 1u);
    runFor(server, 60 * 1000);
    EXPECT_TRUE(delivery.batches.empty()) << "delivered before its time";
    runFor(server, 62 * 1000);
    ASSERT_EQ(delivery.batches.size(), 1u);
    EXPECT_EQ(delivery.batches[0][0].text, "later");
    EXPECT_EQ(spool.size(), 0u);
}

TEST_F(GatewayServerTest, AHeldPageThatFailsGoesAgainToWhomItMissedAndIsGivenUpAtTheBound)
{
    HoldSpool spool(".");
    ASSERT_NO_FATAL_FAILURE(openSpool(spool));
    GatewayServer server(delivery, &spool, options);
    const int client = connect(server);
    say(client, "PAGE ann\r\nPAGE cy\r\nMESS later\r\nHOLD " + holdArgument(startUtc + 10) + "\r\nSEND\r\n");
    runFor(server, 20 * 1000);
    ASSERT_EQ(delivery.batches.size(), 1u);
    EXPECT_EQ(spool.size(), 1u) << "a page that failed was dropped";
    // Waits of 1, 2, 4 and 8 minutes between the five tries.
    runFor(server, 40 * 60 * 1000);
    ASSERT_EQ(delivery.batches.size(), 5u);
    for (size_t b = 1; b < delivery.batches.size(); ++b) {
        SCOPED_TRACE("try " + std::to_string(b + 1));
        ASSERT_EQ(delivery.batches[b].size(), 1u);
        EXPECT_EQ(delivery.batches[b][0].recipients, std::vector<std::string>{"cy"}) << "ann was paged again";
    }
    EXPECT_EQ(spool.size(), 0u);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "held page 1: given up after 5 tries: not cy"), logged.end())
        << testing::PrintToString(logged);
}

TEST_F(GatewayServerTest, TheLogNamesTheUserButNeverThePassword)
{
    options.logins = parseLoginFile(*loginLine("ops", "s3cret-word") + "\n");
    ASSERT_TRUE(options.logins->errors.empty());
    GatewayServer server(delivery, nullptr, options);
    const int client = connect(server);
    say(client, "LOGI ops wrong-word\r\n");
    runFor(server, 5000);
    say(client, "LOGI ops s3cret-word\r\nPAGE ann\r\n");
    runFor(server, 5000);
    const std::string got = heard(client);
    EXPECT_NE(got.find("550 Error, Invalid Login"), std::string::npos) << got;
    EXPECT_NE(got.find("250 Login Accepted"), std::string::npos) << got;
    EXPECT_NE(got.find("250 Pager ID"), std::string::npos) << got;
    std::string all;
    for (const std::string& line : logged) all += line + "\n";
    EXPECT_NE(all.find("login ops"), std::string::npos) << all;
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
    EXPECT_EQ(all.find("wrong-word"), std::string::npos) << all;
}

TEST_F(GatewayServerTest, ShuttingDownDeliversWhatIsInHandAndTellsEveryClient421)
{
    GatewayServer server(delivery, nullptr, options);
    const int first = connect(server), sender = connect(server), idle = connect(server);
    heard(idle);
    // The second SEND comes while the first is delivered, and the end before its batch runs.
    delivery.meanwhile = [&] {
        say(sender, "PAGE ann\r\nMESS last one\r\nSEND\r\n");
        delayMilliseconds(100);
    };
    say(first, "PAGE ann\r\nMESS first\r\nSEND\r\n");
    server.step(monotonicMs() + 10);
    ASSERT_TRUE(server.deliveryWaiting());
    delivery.meanwhile = nullptr;
    server.shutDown();
    EXPECT_EQ(delivery.batches.size(), 2u);
    bool closed = false;
    EXPECT_EQ(heard(idle, &closed), "421 Gateway Service Unavailable\r\n");
    EXPECT_TRUE(closed);
    const std::string toSender = heard(sender);
    EXPECT_LT(toSender.find("250 Message Sent"), toSender.find("421"));
}

}  // namespace
