// Real sockets on the loopback interface through the wait primitive of the
// batch backend (the machine's own clock and poll): connect, accept, both
// directions, the end of a connection, a refused port and a connect that
// finds no room. Every wait is bounded; no bound here measures speed.
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/batch.h"
#include "platform/tcp.h"
#include "platform/wait.h"

namespace {

// Bound on a wait for something that should come at once: reaching it means
// it never came.
constexpr int64_t failureBoundMs = 5000;

class LoopbackTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        realTime = createBatchBackend(StatusReport::onFailure);
        ASSERT_NE(realTime, nullptr);
        setBackend(realTime);
        resetProgramState();
    }
    void TearDown() override { resetProgramState(); }

    int64_t bound() { return realTime->monotonicMs() + failureBoundMs; }

    // Listens on host, port 0; the port is in `port`.
    SocketFd listenOn(const std::string& host)
    {
        TcpResult listener = tcpListen(host, 0);
        EXPECT_TRUE(listener.socket.valid()) << listener.error;
        port = listener.socket.valid() ? tcpLocalPort(listener.socket.get()) : 0;
        return std::move(listener.socket);
    }

    SocketFd acceptOn(int listenFd)
    {
        if (!waitForDescriptor(listenFd, false, bound())) return SocketFd();
        return tcpAccept(listenFd);
    }

    std::string readUntil(int fd, const std::string& needle, bool* closed = nullptr)
    {
        std::string got;
        char buffer[256];
        const int64_t deadline = bound();
        while (got.find(needle) == std::string::npos) {
            const TcpReceived r = tcpReceive(fd, buffer, sizeof buffer);
            got.append(buffer, static_cast<size_t>(r.count));
            if (r.closed) {
                if (closed) *closed = true;
                break;
            }
            if (r.count == 0 && !waitForDescriptor(fd, false, deadline)) break;
        }
        return got;
    }

    Backend* realTime = nullptr;
    uint16_t port = 0;
};

TEST_F(LoopbackTcp, BothEndsTalkAndTheEndOfTheConnectionIsSeen)
{
    struct Case {
        const char* name;
        const char* listenHost;
        const char* connectHost;
        const char* peerPrefix;
    };
    const Case cases[] = {
        {"numeric IPv4", "127.0.0.1", "127.0.0.1", "127.0.0.1:"},
        // localhost may name ::1 first, where nobody listens: the next address is tried.
        {"localhost", "127.0.0.1", "localhost", "127.0.0.1:"},
        {"numeric IPv6", "::1", "::1", "[::1]:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpResult probe = tcpListen(c.listenHost, 0);
        if (!probe.socket.valid() && probe.errorNumber == EADDRNOTAVAIL) continue;  // no IPv6 on this machine
        probe.socket.reset();

        SocketFd listener = listenOn(c.listenHost);
        ASSERT_TRUE(listener.valid());
        TcpResult client = tcpConnect(c.connectHost, port, bound());
        ASSERT_TRUE(client.socket.valid()) << client.error;
        SocketFd server = acceptOn(listener.get());
        ASSERT_TRUE(server.valid());
        EXPECT_EQ(tcpPeerName(server.get()).rfind(c.peerPrefix, 0), 0u) << tcpPeerName(server.get());

        std::string error;
        ASSERT_TRUE(tcpSendAll(server.get(), "220 ready\r\n", bound(), error)) << error;
        EXPECT_EQ(readUntil(client.socket.get(), "\r\n"), "220 ready\r\n");
        ASSERT_TRUE(tcpSendAll(client.socket.get(), "QUIT\r\n", bound(), error)) << error;
        EXPECT_EQ(readUntil(server.get(), "\r\n"), "QUIT\r\n");

        server.reset();
        bool closed = false;
        EXPECT_EQ(readUntil(client.socket.get(), "never", &closed), "");
        EXPECT_TRUE(closed);
    }
}

TEST_F(LoopbackTcp, APortWhereNobodyListensRefusesAtOnce)
{
    SocketFd listener = listenOn("127.0.0.1");
    ASSERT_TRUE(listener.valid());
    listener.reset();  // the port is free again, and nobody listens on it
    const TcpResult client = tcpConnect("127.0.0.1", port, bound());
    EXPECT_FALSE(client.socket.valid());
    EXPECT_EQ(client.errorNumber, ECONNREFUSED);
    EXPECT_EQ(client.error, "127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// A listener whose queue is full drops new handshakes: the connect can only
// end at its deadline.
TEST_F(LoopbackTcp, AConnectThatIsNeverAnsweredEndsAtItsDeadline)
{
    SocketFd listener = listenOn("127.0.0.1");
    ASSERT_TRUE(listener.valid());
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<TcpResult> queued;
    TcpResult last;
    for (int i = 0; i < 8; ++i) {
        last = tcpConnect("127.0.0.1", port, realTime->monotonicMs() + 300);
        if (!last.socket.valid()) break;
        queued.push_back(std::move(last));
    }
    EXPECT_FALSE(last.socket.valid()) << "the listener's queue never filled";
    EXPECT_EQ(last.errorNumber, ETIMEDOUT) << last.error;
}

TEST_F(LoopbackTcp, AnAddressThatIsInUseCannotBeListenedOn)
{
    SocketFd listener = listenOn("127.0.0.1");
    ASSERT_TRUE(listener.valid());
    const TcpResult second = tcpListen("127.0.0.1", port);
    EXPECT_FALSE(second.socket.valid());
    EXPECT_EQ(second.errorNumber, EADDRINUSE);
    EXPECT_FALSE(tcpAccept(listener.get()).valid());  // nobody waits to be accepted
}

}  // namespace
