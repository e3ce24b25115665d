// TCP through the wait primitive on virtual time: a connection to a peer of
// the virtual network, its bounds (refused, never answered, silent, closed),
// and the wait's watches. tcp_realtime_test.cpp runs real loopback sockets.
#include <cerrno>
#include <string>

#include "harness.h"
#include "platform/tcp.h"
#include "platform/virtual_network.h"
#include "platform/wait.h"

namespace {

// What arrives on fd until `needle` is in, or the deadline (virtual ms) passes.
std::string readUntil(int fd, const std::string& needle, int64_t deadlineMs, bool* closed = nullptr)
{
    std::string got;
    char buffer[64];
    while (got.find(needle) == std::string::npos) {
        const TcpReceived r = tcpReceive(fd, buffer, sizeof buffer);
        got.append(buffer, static_cast<size_t>(r.count));
        if (r.closed) {
            if (closed) *closed = true;
            break;
        }
        if (r.count == 0 && !waitForDescriptor(fd, false, deadlineMs)) break;
    }
    return got;
}

class VirtualTcp : public HeadlessTest {
protected:
    VirtualNetwork net{machine};
};

TEST_F(VirtualTcp, AConversationWithAPeerRunsOnVirtualTime)
{
    VirtualPeer& peer = net.listen("snpp.test", 444);
    peer.greet("220 ready\r\n", 300);
    peer.on("PAGE 123\r\n", "250 Pager ID Accepted\r\n", 40);
    peer.closeOn("QUIT\r\n", 10);

    TcpResult c = tcpConnect("snpp.test", 444, machine.nowMs + 10000);
    ASSERT_TRUE(c.socket.valid()) << c.error;
    EXPECT_EQ(machine.nowMs, 0);
    EXPECT_EQ(readUntil(c.socket.get(), "\r\n", machine.nowMs + 30000), "220 ready\r\n");
    EXPECT_EQ(machine.nowMs, 300);  // the wait jumped straight to the greeting

    std::string error;
    ASSERT_TRUE(tcpSendAll(c.socket.get(), "PAGE 123\r\n", machine.nowMs + 1000, error)) << error;
    EXPECT_EQ(readUntil(c.socket.get(), "\r\n", machine.nowMs + 30000), "250 Pager ID Accepted\r\n");
    EXPECT_EQ(machine.nowMs, 340);

    ASSERT_TRUE(tcpSendAll(c.socket.get(), "QUIT\r\n", machine.nowMs + 1000, error)) << error;
    bool closed = false;
    EXPECT_EQ(readUntil(c.socket.get(), "never", machine.nowMs + 30000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(machine.nowMs, 350);
    EXPECT_EQ(peer.received(), "PAGE 123\r\nQUIT\r\n");
    // Writing to a connection the peer ended fails, without a signal.
    EXPECT_EQ(tcpSend(c.socket.get(), "x"), -1);
    EXPECT_EQ(errno, EPIPE);
}

TEST_F(VirtualTcp, ConnectionsThatCannotBeMadeEndByTheirBound)
{
    struct Case {
        const char* name;
        const char* host;
        int64_t handshakeMs;  // for a listening peer
        const char* error;
        int64_t endsAtMs;
    };
    net.refuse("down.test", 444);
    net.drop("void.test", 444);
    net.listen("slow.test", 444).connectDelayMs = 15000;
    const Case cases[] = {
        {"refused", "down.test", 0, "down.test:444: Connection refused", 0},
        {"nobody listens", "nowhere.test", 0, "nowhere.test:444: Connection refused", 0},
        {"no answer at all", "void.test", 0, "void.test:444: Connection timed out", 10000},
        {"a handshake longer than the bound", "slow.test", 0, "slow.test:444: Connection timed out", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t start = machine.nowMs;
        const TcpResult result = tcpConnect(c.host, 444, start + 10000);
        EXPECT_FALSE(result.socket.valid());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(machine.nowMs - start, c.endsAtMs);
    }
}

TEST_F(VirtualTcp, ASilentPeerLeavesTheReadWaitToItsDeadlineAndTheProgramsCloseIsSeen)
{
    VirtualPeer& peer = net.listen("quiet.test", 7000);
    peer.connectDelayMs = 120;
    TcpResult c = tcpConnect("quiet.test", 7000, 10000);
    ASSERT_TRUE(c.socket.valid()) << c.error;
    EXPECT_EQ(machine.nowMs, 120);
    EXPECT_FALSE(waitForDescriptor(c.socket.get(), false, 30120));
    EXPECT_EQ(machine.nowMs, 30120);
    // The socket has room: a wait for writing returns at once.
    EXPECT_TRUE(waitForDescriptor(c.socket.get(), true, 40000));
    EXPECT_EQ(machine.nowMs, 30120);

    EXPECT_FALSE(peer.programClosed);
    c.socket.reset();
    waitForEvent(machine.nowMs + 1);
    EXPECT_TRUE(peer.programClosed);
    EXPECT_EQ(peer.connections, 1);
}

TEST_F(VirtualTcp, OneWaitEndsWhenAWatchedDescriptorBecomesReadyAndMarksOnlyIt)
{
    VirtualPeer& talker = net.listen("a.test", 1);
    net.listen("b.test", 1);
    TcpResult a = tcpConnect("a.test", 1, 10000);
    TcpResult b = tcpConnect("b.test", 1, 10000);
    ASSERT_TRUE(a.socket.valid() && b.socket.valid());
    talker.sayAfter(250, "hello");
    DescriptorWatch watches[] = {{b.socket.get(), true, false}, {a.socket.get(), true, false}};
    waitForEvent(900, WaitPurpose::Delay, watches);
    EXPECT_EQ(machine.nowMs, 250);
    EXPECT_FALSE(watches[0].readable);
    EXPECT_TRUE(watches[1].readable);
    EXPECT_FALSE(watches[1].writable);  // not asked for
}

TEST_F(VirtualTcp, APeerThatNeverStopsTalkingLetsTimeMoveOn)
{
    VirtualPeer& peer = net.listen("loud.test", 7000);
    peer.greet(std::string(2'000'000, 'x'));  // more than the socket holds
    TcpResult c = tcpConnect("loud.test", 7000, 10000);
    ASSERT_TRUE(c.socket.valid()) << c.error;
    size_t total = 0;
    char buffer[65536];
    const int64_t deadline = 5000;
    while (total < 2'000'000 && machine.nowMs < deadline) {
        const TcpReceived r = tcpReceive(c.socket.get(), buffer, sizeof buffer);
        total += static_cast<size_t>(r.count);
        if (r.count == 0) waitForDescriptor(c.socket.get(), false, deadline);
    }
    EXPECT_EQ(total, 2'000'000u);
    EXPECT_LT(machine.nowMs, deadline);
}

TEST(HostPort, SplitsHostAndPort)
{
    struct Case {
        const char* text;
        bool reads;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:444", true, "127.0.0.1", 444},
        {"localhost:0", true, "localhost", 0},
        {"[::1]:64250", true, "::1", 64250},
        {":444", true, "", 444},
        {"host", false, "", 0},
        {"host:", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:-1", false, "", 0},
        {"::1:80", false, "", 0},
        {"[::1:80", false, "", 0},
        {"host:80x", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host = "unset";
        uint16_t port = 1;
        EXPECT_EQ(splitHostPort(c.text, host, port), c.reads);
        if (c.reads) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

}  // namespace
