// The carriers over TCP for real, on loopback: SNPP against pagersim's
// server and against the SNPP server nobody here wrote (Net::SNPP::Server in
// tests/e2e/snpp_peer.pl), TAP over TCP against pagersim's host, each peer
// started and stopped by the test; what each peer recorded is checked.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "harness.h"
#include "network_carrier_support.h"
#include "paging/snpp_carrier.h"
#include "paging/tap_tcp_carrier.h"
#include "real_time_backend.h"
#include "tcp_carriers_support.h"

namespace {

class TcpCarriersRealtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* buildDir = std::getenv("QB_BUILD_DIR");
        if (!buildDir) GTEST_SKIP() << "QB_BUILD_DIR is not set (ctest sets it)";
        simulator = std::string(buildDir) + "/pagersim";
        if (::access(simulator.c_str(), X_OK) != 0) GTEST_SKIP() << simulator << " is not built";
        char pattern[] = "/tmp/quillbeam-tcpcarriers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        setBackend(&realTime);
        resetProgramState();
    }
    void TearDown() override
    {
        peers.clear();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // pagersim listening for SNPP and TAP with further options; the ports into snppPort and tapPort.
    void startSimulator(std::vector<std::string> options)
    {
        std::vector<std::string> args{simulator,     "--snpp-listen", "127.0.0.1:0",     "--tap-listen",
                                      "127.0.0.1:0", "--record",      dir + "/sim.jsonl"};
        args.insert(args.end(), options.begin(), options.end());
        peers.push_back(std::make_unique<PeerProcess>(args, dir + "/sim.log"));
        snppPort = peers.back()->port("snpp on 127\\.0\\.0\\.1:([0-9]+)");
        tapPort = peers.back()->port("tap on 127\\.0\\.0\\.1:([0-9]+)");
        ASSERT_GT(snppPort, 0) << "pagersim did not listen";
        ASSERT_GT(tapPort, 0);
    }

    DeliveryRun deliver(std::unique_ptr<PageCarrier> carrier, const std::vector<PageRequest>& pages)
    {
        return deliverThrough(*carrier, context, pages);
    }

    RealTimeBackend realTime;
    std::string simulator;
    std::string dir;
    std::vector<std::unique_ptr<PeerProcess>> peers;
    uint16_t snppPort = 0;
    uint16_t tapPort = 0;
    RecordedProgress progress;
    DeliveryContext context{progress};
};

TEST_F(TcpCarriersRealtime, SnppToPagersimSendsRefusesFailsAndGoesOnOnOneConnection)
{
    startSimulator({"--refuse", "5550666", "--fail", "5550777"});
    const Carrier office = carrierLine("office", CarrierKind::snpp, "127.0.0.1", snppPort);
    const DeliveryRun run =
        deliver(makeSnppCarrier(office), {pageTo("5551234", "one line"), pageTo("5550666", "refused", 1),
                                          pageTo("5550777", "failed", 2), pageTo("5552345", "two\nlines", 3)});
    ASSERT_TRUE(run.begun.open) << run.begun.reason;
    ASSERT_EQ(run.outcomes.size(), 4u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(run.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(run.outcomes[2].result, PageResult::failed);
    EXPECT_EQ(run.outcomes[2].reason.rfind("office (snpp): 554", 0), 0u) << run.outcomes[2].reason;
    EXPECT_EQ(run.outcomes[3].result, PageResult::sent);
    const std::vector<std::string> records = recordLines(dir + "/sim.jsonl");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("\"pager\":\"5551234\""), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("\"text\":\"one line\""), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("\"text\":\"two\\nlines\""), std::string::npos) << records[1];
    EXPECT_NE(records[1].find("\"carrier\":\"snpp\""), std::string::npos) << records[1];
}

TEST_F(TcpCarriersRealtime, TapOverTcpToPagersimLogsOnPagesAndEndsWithEot)
{
    startSimulator({"--refuse", "5550666", "--nak", "1"});
    Carrier encoder = carrierLine("encoder", CarrierKind::tap, "127.0.0.1", tapPort);
    encoder.options.tapPassword = Secret("pw");
    const auto start = std::chrono::steady_clock::now();
    const DeliveryRun run = deliver(makeTapTcpCarrier(encoder), {pageTo("5551234", "first"), pageTo("5550666", "no", 1),
                                                                 pageTo("5552345", "third", 2)});
    // The host answered EOT and closed: the end did not wait out its bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(tapEndWaitMs));
    ASSERT_TRUE(run.begun.open) << run.begun.reason;
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(run.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(run.outcomes[2].result, PageResult::sent);
    EXPECT_TRUE(progress.saw("Resending Message"));
    const std::vector<std::string> records = recordLines(dir + "/sim.jsonl");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("\"carrier\":\"tap\""), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("\"text\":\"third\""), std::string::npos) << records[1];
}

TEST_F(TcpCarriersRealtime, PagersimsMisbehavingServersEndInTheirBounds)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool begins;
        const char* reason;  // the page's, or the session's when it does not begin
    };
    const Case cases[] = {
        {"214 greeting, then a reply without end",
         {"--greeting-lines", "3", "--endless-reply"},
         true,
         "office (snpp): a reply that does not end"},
        {"closed mid-page", {"--close-mid-page"}, true, "office (snpp): connection closed by the peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        startSimulator(c.options);
        const Carrier office = carrierLine("office", CarrierKind::snpp, "127.0.0.1", snppPort);
        const auto start = std::chrono::steady_clock::now();
        const DeliveryRun run =
            deliver(makeSnppCarrier(office), {pageTo("5551234", "hi"), pageTo("5552345", "two", 1)});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ASSERT_EQ(run.begun.open, c.begins) << run.begun.reason;
        ASSERT_EQ(run.outcomes.size(), 1u);
        EXPECT_EQ(run.outcomes[0].result, PageResult::failed);
        EXPECT_EQ(run.outcomes[0].reason, c.reason);
    }
}

TEST_F(TcpCarriersRealtime, SnppToNetSnppServerSendsByMessAndDataAndItsRefusalIsTheReason)
{
    const std::string record = dir + "/peer.jsonl";
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/perl", std::string(QB_SOURCE_DIR) + "/tests/e2e/snpp_peer.pl", "--record",
                                 record, "--seconds", "60", "5550000"},
        dir + "/peer.log"));
    const uint16_t port = peers.back()->port("listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_GT(port, 0) << "snpp_peer.pl did not start";
    const Carrier office = carrierLine("office", CarrierKind::snpp, "127.0.0.1", port);
    const DeliveryRun run =
        deliver(makeSnppCarrier(office), {pageTo("5551234", "by mess"), pageTo("5550000", "refused", 1),
                                          pageTo("5552345", "by data\n.dotted", 2)});
    ASSERT_TRUE(run.begun.open) << run.begun.reason;
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[0].result, PageResult::sent);
    EXPECT_EQ(run.outcomes[1].result, PageResult::refused);
    EXPECT_EQ(run.outcomes[1].reason, "Error, Invalid Pager ID");
    EXPECT_EQ(run.outcomes[2].result, PageResult::sent) << run.outcomes[2].reason;
    const CarrierCheck check = makeSnppCarrier(office)->check(context);
    EXPECT_TRUE(check.answered);
    EXPECT_EQ(check.state, "220 SNPP Gateway Ready");
    const std::vector<std::string> records = recordLines(record);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], R"({"pager":"5551234","text":"by mess"})");
    EXPECT_EQ(records[1], R"({"pager":"5552345","text":"by data\n.dotted"})");
}

}  // namespace
