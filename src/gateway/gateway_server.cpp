/*
 * Pages reach the carrier here along one path, whether a client sent them or the spool held them.
 * Bytes read from a socket go into the client's session, which queues a finished transaction in
 * waiting; deliverWaiting() moves the queue to inDelivery and runs it as a batch, and each outcome
 * returns through finished() and answer() to the session, whose replies flush() sends. step()
 * drives one pass of this. During a batch, watches() and serve() can be called from inside the
 * delivery's own wait, so clients that end are just marked gone and stay in the list until
 * dropClosed().
 */
#include "gateway/gateway_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

// The size of one read, and also the backlog of unread bytes at which watches() stops asking for
// more from a client.
constexpr size_t readChunk = 4096;
// How long the replies of the last words (421) may take to go out.
constexpr int64_t farewellMs = 2000;
// How often the spool is looked at while it holds pages.
constexpr int64_t spoolCheckMs = 1000;
// A held page whose delivery failed (the line, the modem, the carrier; not a
// refusal) goes again to the recipients it missed: this many tries in all,
// the waits between them doubling from the first.
constexpr int heldPageTries = 5;
// With five tries the waits are 60, 120, 240 and 480 seconds, 15 minutes in all.
constexpr int64_t firstRetryWaitS = 60;

const char* resultName(SnppPageResult result)
{
    switch (result) {
    case SnppPageResult::sent: return "sent";
    case SnppPageResult::refused: return "refused";
    case SnppPageResult::failed: return "failed";
    }
    // Reached by a value outside the enumeration, which is logged as a failure.
    return "failed";
}

// The numeric address the network check needs; nothing when the connection has already ended and
// the system no longer knows its peer.
std::optional<IpAddress> peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return addressOfPeer(reinterpret_cast<sockaddr*>(&address), length);
}

}  // namespace

// One connection: its socket, its session, the replies not yet sent.
struct GatewayServer::Client final : SnppSessionOwner {
    // Members are built in the order they are declared, so server, id, socket and both names are
    // ready before the session receives this object as its owner.
    Client(GatewayServer& gateway, uint64_t clientId, SocketFd connection, std::string address,
           std::string addressAndPort)
        : server(gateway), id(clientId), socket(std::move(connection)), peer(std::move(address)),
          peerName(std::move(addressAndPort)), session(*this, gateway.options.session), lastActiveMs(monotonicMs())
    {
        // What the session has to say before any input is fetched now; adopt() sends it.
        unsent = session.takeReplies();
    }

    bool loginRequired() override { return server.options.logins.has_value(); }
    // The session may ask this only when loginRequired() is true, since the login file is
    // dereferenced unchecked. Failures are counted by address and not by connection, so a client
    // that reconnects keeps its count.
    SnppLoginCheck checkLogin(const std::string& user, const std::string& password) override
    {
        if (verifyLogin(*server.options.logins, user, password)) {
            server.loginFailures.succeeded(peer);
            server.log(peerName + ": login " + user);
            return {true, 0};
        }
        server.log(peerName + ": login refused for " + user);
        return {false, server.loginFailures.failed(peer, monotonicMs())};
    }
    SnppRecipientCheck resolveRecipient(const std::string& recipient) override
    {
        return server.delivery.resolveRecipient(recipient);
    }
    ProgramClock clock() override { return server.delivery.clock(); }
    // Needs a transaction with its hold time set. The client hears of success only after add() has
    // the page on disk; add() also assigns the id that the log and the reply use.
    SnppHoldResult holdPage(const SnppTransaction& transaction) override
    {
        if (!server.spool) return {false, 0, "no spool"};
        HeldPage page;
        page.heldAtUtc = clock().nowUtc;
        page.dueUtc = *transaction.holdUntilUtc;
        page.level = transaction.level;
        page.recipients = transaction.recipients;
        page.text = transaction.text;
        page.from = transaction.callerId;
        page.login = transaction.login;
        if (!server.spool->add(page)) return {false, 0, std::strerror(errno)};
        server.log(peerName + ": held page " + std::to_string(page.id) + " until " + formatUtc(page.dueUtc));
        return {true, page.id, ""};
    }
    // Only queues. The session is still in the middle of its input here, and the outcome comes
    // later through deliveryFinished(). The client is noted by id, not by pointer, because it may
    // be gone by then.
    void deliver(SnppSession&, const SnppTransaction& transaction) override
    {
        server.waiting.push_back({id, transaction, 0, 0});
    }

    GatewayServer& server;
    // Counted up from 1 and not reused, which leaves 0 in Waiting::client to mean a held page.
    uint64_t id;
    SocketFd socket;
    std::string peer;      // the address, for the login back-off
    std::string peerName;  // address and port, for the log
    SnppSession session;
    std::string unsent;  // replies the socket has not taken yet
    std::string unread;  // bytes read that the session could not take yet
    // Monotonic time of the last bytes received or the last delivery answered; the idle limit runs
    // from it.
    int64_t lastActiveMs;
    // When a pause the session asked for ends, in monotonic time; 0 while none is running.
    int64_t resumeAtMs = 0;
    bool gone = false;  // the connection ended: dropped at the end of the pass
};

GatewayServer::GatewayServer(GatewayDelivery& gatewayDelivery, HoldSpool* heldSpool, GatewayOptions chosenOptions)
    : delivery(gatewayDelivery), spool(heldSpool), options(std::move(chosenOptions))
{
    if (this->options.listen.empty()) {
        std::string error;
        this->options.listen.push_back(*parseListenAddress("127.0.0.1", error));
    }
    // An empty list of networks means loopback, not everybody.
    if (this->options.allowed.empty()) this->options.allowed = loopbackNetworks();
}

GatewayServer::~GatewayServer()
{
    // Another server may have registered itself since, and its registration must stay.
    if (backgroundService == this) backgroundService = nullptr;
}

void GatewayServer::log(const std::string& line) const
{
    if (options.log)
        options.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// All or nothing: when one address fails, the sockets opened before it are given up too, so the
// caller never runs with part of its addresses.
bool GatewayServer::listen(std::string& error)
{
    for (const ListenAddress& address : options.listen) {
        TcpResult listening = tcpListen(formatIpAddress(address.address), address.port);
        if (!listening.socket.valid()) {
            error = formatListenAddress(address) + ": " + listening.error;
            listeners.clear();
            return false;
        }
        listeners.push_back(std::move(listening.socket));
    }
    return true;
}

std::vector<uint16_t> GatewayServer::ports() const
{
    std::vector<uint16_t> result;
    for (const SocketFd& listener : listeners) result.push_back(tcpLocalPort(listener.get()));
    return result;
}

// The network check comes first, so a peer outside the allowed networks gets no reply at all,
// while one over the limit is told 421. Clients marked gone count towards the limit until
// dropClosed() removes them.
void GatewayServer::adopt(SocketFd socket, const IpAddress& peer, const std::string& peerName)
{
    if (!peerAllowed(options.allowed, peer)) {
        log(peerName + ": refused, not in the allowed networks");
        return;
    }
    if (ending || clients.size() >= options.maxConnections) {
        tcpSend(socket.get(), "421 Too Many Connections, Goodbye\r\n");
        log(peerName + ": refused, " + (ending ? "the gateway is ending" : "too many connections"));
        return;
    }
    log(peerName + ": connected");
    auto client = std::make_unique<Client>(*this, ++lastClientId, std::move(socket), formatIpAddress(peer), peerName);
    // If this first send fails the client is marked gone but still listed, and leaves with the
    // others at the end of the pass.
    flush(*client);
    clients.push_back(std::move(client));
}

void GatewayServer::accept(int listenFd)
{
    // A few at a time, so that a flood of connections cannot starve the rest.
    for (int i = 0; i < 16; ++i) {
        SocketFd socket = tcpAccept(listenFd);
        if (!socket.valid()) return;
        const std::string name = tcpPeerName(socket.get());
        const std::optional<IpAddress> peer = peerOf(socket.get());
        // Without an address the allowed networks cannot be checked, so the connection is not
        // taken.
        if (!peer) continue;
        adopt(std::move(socket), *peer, name);
    }
}

// Null for a client that is gone or already removed; callers must expect that after every wait.
GatewayServer::Client* GatewayServer::findClient(uint64_t id)
{
    for (const auto& client : clients)
        if (client->id == id && !client->gone) return client.get();
    return nullptr;
}

// Sends what the socket will take, then decides whether the client stays. The size limit is
// checked after sending, so it measures only what the socket would not accept.
void GatewayServer::flush(Client& client)
{
    while (!client.unsent.empty() && !client.gone) {
        const int sent = tcpSend(client.socket.get(), client.unsent);
        if (sent < 0) client.gone = true;
        // Zero means the socket is full: the rest stays in unsent, and watches() asks to be told
        // when it can be written.
        if (sent <= 0) break;
        client.unsent.erase(0, static_cast<size_t>(sent));
    }
    if (client.unsent.size() > options.maxUnsentReplyBytes) {
        log(client.peerName + ": dropped, it reads none of its replies");
        client.gone = true;
    }
    // A closed session keeps its connection until the last reply is out.
    if (client.session.isClosed() && client.unsent.empty() && !client.gone) {
        log(client.peerName + ": closed");
        client.gone = true;
    }
}

// Has to follow every call that changes the session's state, such as resume(), timedOut() or
// deliveryFinished(): it feeds the session bytes left over from before, collects the replies and
// starts a pause.
void GatewayServer::afterInput(Client& client)
{
    // The session returns how many bytes it took; the rest stay for the next call.
    if (!client.unread.empty() && client.session.inputRoom() > 0)
        client.unread.erase(0, client.session.receive(client.unread));
    client.unsent += client.session.takeReplies();
    // A pause that is already running is not restarted, or steady input could keep pushing its end
    // away.
    if (client.session.pauseMs() > 0 && client.resumeAtMs == 0)
        client.resumeAtMs = monotonicMs() + client.session.pauseMs();
    flush(client);
}

void GatewayServer::readFrom(Client& client)
{
    char buffer[readChunk];
    const TcpReceived received = tcpReceive(client.socket.get(), buffer, sizeof buffer);
    if (received.closed) {
        // A transaction it had not sent goes with it; one that it had goes on.
        log(client.peerName +
            (client.session.isWaitingForDelivery() ? ": went away before its answer" : ": went away"));
        client.gone = true;
        return;
    }
    // Woken with nothing to read; this does not count as activity.
    if (received.count == 0) return;
    client.lastActiveMs = monotonicMs();
    client.unread.append(buffer, static_cast<size_t>(received.count));
    afterInput(client);
}

std::vector<DescriptorWatch> GatewayServer::watches()
{
    std::vector<DescriptorWatch> result;
    for (const SocketFd& listener : listeners) result.push_back({listener.get(), true, false});
    for (const auto& client : clients) {
        // Bytes already unread use up the session's room: with 1000 unread and room for 1000, no
        // more are read.
        if (client->gone) continue;
        // A client whose session has no room is not read: its bytes wait in
        // the socket, and the socket's window holds the client back.
        const bool room = client->unread.size() < readChunk && client->session.inputRoom() > client->unread.size();
        // Writing is watched only while replies are left, because an idle socket is nearly always
        // writable and would end each wait at once.
        result.push_back({client->socket.get(), room && !client->session.isClosed(), !client->unsent.empty()});
    }
    return result;
}

// Also runs inside a delivery, so it neither starts a batch nor removes clients. As gone clients
// keep their sockets open, a descriptor accepted in this loop cannot have the number of one that
// has just ended.
void GatewayServer::serve(std::span<const DescriptorWatch> ready)
{
    for (const DescriptorWatch& watch : ready) {
        if (!watch.readable && !watch.writable) continue;
        const bool isListener =
            std::any_of(listeners.begin(), listeners.end(), [&](const SocketFd& l) { return l.get() == watch.fd; });
        if (isListener) {
            accept(watch.fd);
            continue;
        }
        for (const auto& client : clients) {
            if (client->socket.get() != watch.fd || client->gone) continue;
            if (watch.writable) flush(*client);
            // The flush may have ended the client, hence the second look at gone.
            if (watch.readable && !client->gone) readFrom(*client);
        }
    }
    runTimers();
}

void GatewayServer::runTimers()
{
    const int64_t now = monotonicMs();
    for (const auto& client : clients) {
        if (client->gone) continue;
        if (client->resumeAtMs != 0 && now >= client->resumeAtMs) {
            // Cleared before afterInput(), which would otherwise take the old pause for a running
            // one and not time a new one.
            client->resumeAtMs = 0;
            client->session.resume();
            afterInput(*client);
        }
        // A client that waits for its pages or sits out a pause is silent for our reasons and is
        // not timed out.
        const bool busy = client->session.isWaitingForDelivery() || client->session.pauseMs() > 0;
        if (!busy && !client->session.isClosed() && now - client->lastActiveMs >= options.idleMs) {
            log(client->peerName + ": idle, closed");
            client->session.timedOut();
            afterInput(*client);
        }
    }
}

int64_t GatewayServer::nextTimerMs() const
{
    int64_t next = monotonicMs() + options.idleMs;
    for (const auto& client : clients) {
        if (client->resumeAtMs != 0) next = std::min(next, client->resumeAtMs);
        next = std::min(next, client->lastActiveMs + options.idleMs);
    }
    // Due times are on the UTC clock, which can be set, while this deadline is monotonic; the
    // spool is therefore polled and not slept on until its next page.
    if (spool && spool->nextDueUtc()) next = std::min(next, monotonicMs() + spoolCheckMs);
    return next;
}

void GatewayServer::dropClosed()
{
    clients.remove_if([](const std::unique_ptr<Client>& client) { return client->gone; });
}

void GatewayServer::takeDueHeldPages()
{
    // Once the gateway is ending, held pages stay in the spool for the next start.
    if (!spool || ending) return;
    for (const HeldPage& page : spool->due(delivery.clock().nowUtc)) {
        // The page is marked on disk before it is queued, so that a crash from here on can be
        // recognised at the next start. ENOENT means its file was removed in the meantime.
        if (!spool->startDelivery(page.id)) {
            log("held page " + std::to_string(page.id) + ": " +
                (errno == ENOENT ? std::string("cancelled") : std::string("cannot be marked in delivery")));
            continue;
        }
        SnppTransaction transaction;
        transaction.recipients = page.recipients;
        transaction.text = page.text;
        transaction.callerId = page.from;
        transaction.level = page.level;
        transaction.login = page.login;
        waiting.push_back({0, transaction, page.id, page.resent, page.failedTries});
    }
}

void GatewayServer::answer(const Waiting& waited, const std::vector<SnppPageOutcome>& outcomes)
{
    std::string who = "held page " + std::to_string(waited.heldId);
    if (waited.heldId != 0 && waited.resent > 0) who += " (resent)";
    // The outcomes are logged and a held page is settled even when there is no client left to
    // tell.
    Client* client = waited.client != 0 ? findClient(waited.client) : nullptr;
    if (waited.client != 0) who = client ? client->peerName : "a client that went away";
    for (const SnppPageOutcome& outcome : outcomes)
        log(who + ": page to " + outcome.recipient + " " + resultName(outcome.result) +
            (outcome.carrier.empty() ? "" : " by " + outcome.carrier) +
            (outcome.text.empty() ? "" : ": " + outcome.text));
    if (waited.heldId != 0) settleHeldPage(waited, outcomes);
    if (!client) return;
    client->session.deliveryFinished(outcomes);
    // The time spent waiting for the delivery does not count as idle.
    client->lastActiveMs = monotonicMs();
    afterInput(*client);
}

// Decides what becomes of a held page after a try. Only recipients whose result is failed go
// again; those sent or refused are dropped from it, so nobody is paged twice for another's
// failure.
void GatewayServer::settleHeldPage(const Waiting& waited, const std::vector<SnppPageOutcome>& outcomes)
{
    const std::string who = "held page " + std::to_string(waited.heldId);
    std::vector<std::string> missed;
    std::string reason = "no page was sent";
    for (const SnppPageOutcome& outcome : outcomes)
        if (outcome.result == SnppPageResult::failed) {
            missed.push_back(outcome.recipient);
            reason = outcome.text;
        }
    // No outcomes means the delivery never got to this page, so every recipient was missed.
    if (outcomes.empty()) missed = waited.transaction.recipients;
    const int tries = waited.failedTries + 1;
    if (!missed.empty() && tries < heldPageTries) {
        // After the first failure 60 << 0 gives 60 seconds, after the third 60 << 2 gives 240.
        const int64_t dueUtc = delivery.clock().nowUtc + (firstRetryWaitS << (tries - 1));
        if (spool->retry(waited.heldId, missed, dueUtc)) {
            log(who + ": failed (" + reason + "); tries again at " + formatUtc(dueUtc) + ", try " +
                std::to_string(tries + 1) + " of " + std::to_string(heldPageTries));
            return;
        }
        log(who + ": failed, and could not be kept for another try (" + std::strerror(errno) +
            "); it goes again at the next start");
        return;
    }
    if (!missed.empty()) log(who + ": given up after " + std::to_string(tries) + " tries: " + reason);
    if (!spool->finish(waited.heldId)) log(who + ": its file could not be removed; it will go again");
}

void GatewayServer::deliverWaiting()
{
    // A call made while a batch is under way does nothing; what is queued waits for the next pass.
    if (delivering || waiting.empty()) return;
    delivering = true;
    inDelivery.swap(waiting);
    // Level 0 goes first and the stable sort keeps the sending order otherwise: levels 1, 0, 2, 0
    // become 0, 0, 1, 2.
    std::stable_sort(inDelivery.begin(), inDelivery.end(), [](const Waiting& a, const Waiting& b) {
        return (a.transaction.level == 0) > (b.transaction.level == 0);
    });
    answered.assign(inDelivery.size(), false);
    std::vector<SnppTransaction> transactions;
    transactions.reserve(inDelivery.size());
    for (const Waiting& w : inDelivery) transactions.push_back(w.transaction);
    // Registered just for the length of the delivery, so that its waits serve the sockets; also
    // taken back when it throws.
    backgroundService = this;
    try {
        delivery.deliver(transactions, *this);
    } catch (...) {
        backgroundService = nullptr;
        delivering = false;
        throw;
    }
    backgroundService = nullptr;
    delivering = false;
    // Whatever the delivery left unreported is answered with no outcomes, so that no client waits
    // forever.
    for (size_t i = 0; i < inDelivery.size(); ++i)
        if (!answered[i]) finished(i, {});
    inDelivery.clear();
    answered.clear();
}

std::vector<SnppTransaction> GatewayServer::takeLatecomers(const std::function<bool(const SnppTransaction&)>& joins)
{
    std::vector<SnppTransaction> taken;
    std::vector<Waiting> left;
    for (Waiting& w : waiting) {
        if (!joins(w.transaction)) {
            left.push_back(std::move(w));
            continue;
        }
        // Copied before w is moved from. inDelivery and answered grow together, so after a batch
        // of three the first two latecomers are numbers 3 and 4, matching their order in the
        // returned list.
        taken.push_back(w.transaction);
        inDelivery.push_back(std::move(w));
        answered.push_back(false);
    }
    waiting.swap(left);
    return taken;
}

void GatewayServer::finished(size_t transaction, const std::vector<SnppPageOutcome>& outcomes)
{
    // A number outside the batch or a second report is ignored, so each transaction is answered
    // once.
    if (transaction >= inDelivery.size() || answered[transaction]) return;
    answered[transaction] = true;
    // The reference stays valid during the call: a SEND that the answer sets off goes into
    // waiting, not inDelivery.
    answer(inDelivery[transaction], outcomes);
}

void GatewayServer::step(int64_t deadlineMs)
{
    std::vector<DescriptorWatch> watched = watches();
    waitForEvent(std::min(deadlineMs, nextTimerMs()), WaitPurpose::Delay, watched);
    serve(watched);
    // Before deliverWaiting(), so that a page now due joins this pass's batch. Removal comes last,
    // when no loop is walking the clients.
    takeDueHeldPages();
    deliverWaiting();
    dropClosed();
}

void GatewayServer::shutDown()
{
    // Set first, because the delivery below may still serve sockets; from now on adopt() turns
    // newcomers away.
    ending = true;
    listeners.clear();
    deliverWaiting();
    for (const auto& client : clients) {
        if (client->gone) continue;
        client->session.serviceEnding();
        afterInput(*client);
    }
    const int64_t deadline = monotonicMs() + farewellMs;
    // Leaves as soon as no client has replies left, or after two seconds for those that do not
    // read. Input is no longer handled here.
    while (monotonicMs() < deadline &&
           std::any_of(clients.begin(), clients.end(), [](const auto& c) { return !c->gone && !c->unsent.empty(); })) {
        std::vector<DescriptorWatch> watched = watches();
        waitForEvent(deadline, WaitPurpose::Delay, watched);
        for (const DescriptorWatch& watch : watched)
            for (const auto& client : clients)
                if (client->socket.get() == watch.fd && watch.writable) flush(*client);
    }
    clients.clear();
    log("gateway ended");
}
