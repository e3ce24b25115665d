// TCP for the carriers that page over the network and for a server that
// listens: connections are made without blocking, and every wait goes through
// the wait primitive with a deadline. Sockets are non-blocking, closed on
// exec, and owned by a SocketFd, so each is closed on every path.
//
// Connections go through `network()`: the machine's own, or the peers of a
// test on virtual time (tests/support/platform/virtual_network.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An open descriptor, closed when its owner goes.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { reset(); }
    SocketFd(SocketFd&& other) noexcept : fd_(other.release()) {}
    SocketFd& operator=(SocketFd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held and takes fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// HOST:PORT, an IPv6 host in brackets ("[::1]:444"), into its parts; an empty
// host stands for every address. False when it does not read.
bool splitHostPort(std::string_view text, std::string& host, uint16_t& port);

// A socket, or why there is none ("127.0.0.1:444: Connection refused").
struct TcpResult {
    SocketFd socket;
    std::string error;
    int errorNumber = 0;  // errno, or 0 for a name that did not resolve
};

// Where connections go.
class Network {
public:
    virtual ~Network() = default;
    // A connected socket to host:port by deadlineMs (monotonic), or the reason
    // there is none: the name does not resolve, every address refused, or the
    // deadline came first (ETIMEDOUT). The machine's network resolves names
    // with getaddrinfo, which answers at once for numeric addresses and the
    // names of /etc/hosts (localhost); a name that needs DNS is looked up
    // before the deadline counts, within the resolver's own time-outs.
    virtual TcpResult connect(const std::string& host, uint16_t port, int64_t deadlineMs) = 0;
};

// The network in use: the machine's own unless a test installed another.
Network& network();
// nullptr puts the machine's own back.
void setNetwork(Network* replacement);

inline TcpResult tcpConnect(const std::string& host, uint16_t port, int64_t deadlineMs)
{
    return network().connect(host, port, deadlineMs);
}

// Waits through the wait primitive until fd can be read (or written), or the
// deadline passes; true when it is ready.
bool waitForDescriptor(int fd, bool forWrite, int64_t deadlineMs);

// Bytes taken now, without waiting: 0 while the socket is full, -1 when the
// connection is gone (errno tells why; never SIGPIPE).
int tcpSend(int fd, std::string_view bytes);

// Sends all the bytes by the deadline; false with the reason when the
// connection is gone or the deadline passed first.
bool tcpSendAll(int fd, std::string_view bytes, int64_t deadlineMs, std::string& error);

// What one read found.
struct TcpReceived {
    int count = 0;        // bytes put into the buffer; 0 when none wait
    bool closed = false;  // the peer ended the connection, or it failed
    int errorNumber = 0;  // errno when it failed, 0 for an orderly end
};
TcpReceived tcpReceive(int fd, char* buffer, int capacity);

// A listening socket on host:port (port 0: a free one the system picks).
TcpResult tcpListen(const std::string& host, uint16_t port);
// A connection that waits on the listener, or an invalid SocketFd when none does.
SocketFd tcpAccept(int listenFd);
// The port a socket is bound to, 0 when it cannot be told.
uint16_t tcpLocalPort(int fd);
// The far end of a connection as "ADDRESS:PORT" ("[::1]:5000"), for logs.
std::string tcpPeerName(int fd);
