/*
 * Serves the pager simulator's SNPP and TAP hosts over TCP, in one thread built around ppoll.
 * runListeners sets up the stop signals, opens every address and then stays in Server::serve until
 * a stop is requested. Each accepted socket becomes a Connection with a Session of its protocol:
 * readFrom feeds it the client's bytes and queues its replies in output, and writeTo sends them as
 * the socket takes them. Pages a session accepts are written to the record as they arrive. The
 * scenario options act in this path, by withholding replies, never ending one, or closing in the
 * middle of a page.
 */
#include "listener.hpp"
#include "stop_signals.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "snpp_server.hpp"

namespace pagersim {

namespace {

// More connections than this at once are closed as soon as they are accepted.
constexpr std::size_t maxConnections = 64;
// An endless reply is topped up whenever less than this is waiting to go.
constexpr std::size_t endlessLowWater = 4096;

// One connection's protocol.
class Session {
public:
    // Connection owns its session through a pointer to this base, so the destructor has to be
    // virtual.
    virtual ~Session() = default;
    virtual std::string greeting() const = 0;
    // The bytes may come in any split, and readFrom passes them one at a time, so a session has to
    // keep its own state between calls.
    virtual SessionReply receive(std::string_view bytes) = 0;
    // A line of the endless reply scenario.
    virtual const char* endlessLine() const = 0;
};

class SnppConnection : public Session {
public:
    explicit SnppConnection(SnppScenario scenario) : session_(std::move(scenario)) {}
    std::string greeting() const override { return session_.greeting(); }
    SessionReply receive(std::string_view bytes) override { return session_.receive(bytes); }
    const char* endlessLine() const override { return "214-this reply does not end\r\n"; }

private:
    SnppSession session_;
};

// The simulator's TAP host, reached without a modem: the same logon, blocks
// and replies as behind a modem's CONNECT.
class TapConnection : public Session {
public:
    // No modem reports a call here, so the call starts as soon as the connection is made, before
    // the first byte arrives.
    explicit TapConnection(const HostScenario& scenario) : host_(scenario) { host_.startCall(); }
    std::string greeting() const override { return ""; }
    SessionReply receive(std::string_view bytes) override {
        SessionReply reply;
        for (char c : bytes) {
            // Once the host has hung up, the rest of the input is dropped.
            if (reply.close) break;
            std::optional<HostReply> answer = host_.receive(c);
            if (!answer) continue;
            reply.bytes += answer->bytes;
            if (!answer->note.empty()) reply.notes.push_back(answer->note);
            if (answer->accepted) {
                Page page = *answer->accepted;
                // Marks the page with the protocol it came in by before it is handed on to be
                // recorded.
                page.carrier = Carrier::Tap;
                reply.accepted.push_back(std::move(page));
            }
            reply.close = answer->hangUp;
        }
        return reply;
    }
    const char* endlessLine() const override { return "THIS REPLY DOES NOT END\r"; }

private:
    PagingHost host_;
};

struct Listener {
    int fd = -1;
    Carrier carrier = Carrier::Snpp;
};

// The descriptor is a plain number that no destructor closes, so a Connection can be moved between
// lists without closing its socket. Server must close it when it drops the connection.
struct Connection {
    int fd = -1;
    std::string peer;
    std::unique_ptr<Session> session;
    // Replies the socket has not taken yet; writeTo removes just what was sent.
    std::string output;
    bool closeWhenSent = false;
    // Set by the first input in the endless scenario and not cleared again. From then on input is
    // read and thrown away.
    bool endless = false;
};

class Server {
public:
    Server(const ListenOptions& options, FILE* record) : options_(options), record_(record) {}
    ~Server() {
        for (const Listener& l : listeners_) close(l.fd);
        for (const Connection& c : connections_) close(c.fd);
    }

    bool listenOn(const ListenAddress& address, Carrier carrier);
    int serve(const sigset_t& waitMask);

private:
    void trace(const std::string& text) const {
        if (options_.trace) std::fprintf(stderr, "pagersim: %s\n", text.c_str());
    }
    void accept(const Listener& listener);
    // False when the connection is to be closed.
    bool readFrom(Connection& connection);
    bool writeTo(Connection& connection);
    void recordPage(const Page& page);

    // Only a reference, so the options must outlive the server.
    const ListenOptions& options_;
    // May be null when no record is wanted. The server doesn't close it.
    FILE* record_;
    std::vector<Listener> listeners_;
    std::vector<Connection> connections_;
};

// IPv6 addresses are put in brackets so that the port's colon can be told from those of the
// address, the form parseListenAddress reads. If the conversion fails, the host stays "?".
std::string addressText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool Server::listenOn(const ListenAddress& address, Carrier carrier) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(address.port);
    // A null host together with AI_PASSIVE gives the wildcard address, so an empty host listens on
    // all interfaces.
    const int rc = getaddrinfo(address.host.empty() ? nullptr : address.host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        std::fprintf(stderr, "pagersim: %s:%d: %s\n", address.host.c_str(), address.port, gai_strerror(rc));
        return false;
    }
    int error = EADDRNOTAVAIL;
    int fd = -1;
    // Stops at the first address that can be bound, so a name with several addresses still gives
    // one listener.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        // Lets a restarted simulator bind its port while connections of the previous run are still
        // in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // Saved before close, which may change errno.
            error = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        std::fprintf(stderr, "pagersim: %s:%d: %s\n", address.host.c_str(), address.port, std::strerror(error));
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks for the address really bound, since with port 0 the system chose the port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    listeners_.push_back({fd, carrier});
    // Told even without --trace: with port 0 it is the only way to learn the port.
    std::fprintf(stderr, "pagersim: %s on %s\n", carrierName(carrier), addressText(bound).c_str());
    return true;
}

void Server::accept(const Listener& listener) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // The connection is accepted before it is turned away: left in the backlog, it would keep the
    // listener readable and ppoll would return at once, again and again.
    if (connections_.size() >= maxConnections) {
        close(fd);
        return;
    }
    Connection connection;
    connection.fd = fd;
    connection.peer = addressText(peer);
    if (listener.carrier == Carrier::Snpp)
        connection.session = std::make_unique<SnppConnection>(
            SnppScenario{options_.tapHost.refused, options_.failed, options_.greetingHelpLines});
    else
        connection.session = std::make_unique<TapConnection>(options_.tapHost);
    // The greeting is only queued; serve sends it once the socket reports that it can be written.
    if (!options_.noReply) connection.output = connection.session->greeting();
    trace(std::string(carrierName(listener.carrier)) + " connection from " + connection.peer);
    connections_.push_back(std::move(connection));
}

void Server::recordPage(const Page& page) {
    if (!record_) return;
    std::fprintf(record_, "%s\n", pageRecordJson(page, isoTimeNow()).c_str());
    // Flushed after every page so that a reader of the record sees it at once.
    std::fflush(record_);
}

bool Server::readFrom(Connection& connection) {
    char buffer[4096];
    const ssize_t got = read(connection.fd, buffer, sizeof buffer);
    // 0 means the client has closed its side. EAGAIN and EINTR only mean that there is nothing to
    // read now.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        trace("connection from " + connection.peer + " closed by the client");
        return false;
    }
    // The input is read even when it is ignored, as that is how a close by the client gets
    // noticed.
    if (got < 0 || options_.noReply || connection.endless) return true;
    trace("<- " + describeBytes(std::string_view(buffer, static_cast<std::size_t>(got))));
    if (options_.endlessReply) {
        connection.endless = true;
        return true;
    }
    // A byte at a time, so that the replies before a page still go out when
    // the connection is closed in the middle of it.
    for (ssize_t i = 0; i < got && !connection.closeWhenSent; ++i) {
        SessionReply reply = connection.session->receive(std::string_view(buffer + i, 1));
        for (const std::string& note : reply.notes) trace(note);
        // The page is neither recorded nor answered: the check comes before recordPage and before
        // this reply is added to output, so just the earlier replies go out.
        if (options_.closeMidPage && !reply.accepted.empty()) {
            trace("closing the connection in the middle of the page (scenario)");
            // What is sent is sent: the scenario closes the connection either way.
            (void)send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            return false;
        }
        for (const Page& page : reply.accepted) recordPage(page);
        connection.output += reply.bytes;
        connection.closeWhenSent = reply.close;
    }
    return true;
}

bool Server::writeTo(Connection& connection) {
    // Below 4096 waiting bytes the queue is filled to at least 8192. It grows no further while the
    // client doesn't read, so an endless reply takes bounded memory.
    if (connection.endless && connection.output.size() < endlessLowWater)
        while (connection.output.size() < 2 * endlessLowWater) connection.output += connection.session->endlessLine();
    if (!connection.output.empty()) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t put = send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL);
        if (put < 0) return errno == EAGAIN || errno == EINTR;
        if (!connection.endless)
            trace("-> " + describeBytes(connection.output.substr(0, static_cast<std::size_t>(put))));
        connection.output.erase(0, static_cast<std::size_t>(put));
    }
    // A session that wants to close is kept until its last reply has gone out.
    return !(connection.output.empty() && connection.closeWhenSent);
}

// ppoll sets waitMask only for the wait, in one step with it. A signal that is blocked otherwise
// can't slip in between the stopRequested test and the wait; it ends the wait with EINTR, and the
// loop tests again.
int Server::serve(const sigset_t& waitMask) {
    while (!stopRequested()) {
        std::vector<pollfd> fds;
        for (const Listener& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
        for (const Connection& c : connections_) {
            // Writability is asked for only when there is something to do, or ppoll would return
            // at once for every idle socket. closeWhenSent counts even with an empty queue,
            // because it is writeTo that ends the connection.
            const bool sending = !c.output.empty() || c.endless || c.closeWhenSent;
            fds.push_back({c.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
        }
        if (ppoll(fds.data(), fds.size(), nullptr, &waitMask) < 0) {
            if (errno == EINTR) continue;
            std::perror("pagersim: ppoll");
            return 1;
        }
        // Connections first: accepting adds to the list the poll was built from.
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            Connection& c = connections_[i];
            // The poll list holds the listeners first and then the connections, both in the order
            // of their vectors, so this offset must match how fds was built.
            const short events = fds[listeners_.size() + i].revents;
            bool open = true;
            // POLLHUP and POLLERR are reported without being asked for. Reading turns them into an
            // end of file or an error, which closes the connection.
            if (events & (POLLIN | POLLHUP | POLLERR)) open = readFrom(c);
            if (open && (events & POLLOUT)) open = writeTo(c);
            if (open) {
                kept.push_back(std::move(c));
            } else {
                close(c.fd);
            }
        }
        connections_ = std::move(kept);
        // One accept per listener and round is enough, as ppoll reports a listener again while
        // more clients wait.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (fds[i].revents & POLLIN) accept(listeners_[i]);
    }
    return 0;
}

}  // namespace

// Splits at the last colon, so "[::1]:7000" gives the host "::1" and port 7000, and ":7000" an
// empty host. An IPv6 address without brackets is refused, as its last group could be taken for
// the port. address is changed only on success.
bool parseListenAddress(const std::string& text, ListenAddress& address) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    if (host.find(':') != std::string::npos) {
        if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that isn't a digit, so end must be the end of the
    // text: "70x" is refused. It does accept a minus sign, hence the test for negative values.
    // Port 0 is allowed and lets the system choose.
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value < 0 || value > 65535)
        return false;
    address.host = host;
    address.port = value;
    return true;
}

// One address that can't be opened ends the run with 1, and the server's destructor closes the
// sockets opened before it.
int runListeners(const ListenOptions& options, FILE* record) {
    const sigset_t waitMask = catchStopSignals();

    Server server(options, record);
    for (const ListenAddress& a : options.snpp)
        if (!server.listenOn(a, Carrier::Snpp)) return 1;
    for (const ListenAddress& a : options.tap)
        if (!server.listenOn(a, Carrier::Tap)) return 1;
    // Printed once all listeners are open, so whoever waits for this line can connect to any of
    // them.
    std::fprintf(stderr, "pagersim: listening\n");
    return server.serve(waitMask);
}

}  // namespace pagersim
