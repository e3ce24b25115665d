/*
 * Plays the far side of TCP connections in virtual time over socket pairs. One actor registered
 * with the machine serves the peers: asked for the next event, each peer first reads what the
 * program sent, matches it against its rules and queues timed answers; when time reaches them, the
 * actor sends what is due. A connect waits in virtual time too, then gives one end of a fresh pair
 * to the program and the other to the peer. Rules outlive a connection; queued answers do not.
 */
#include "platform/virtual_network.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/wait.h"

namespace {

std::string endpointKey(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }

TcpResult failure(const std::string& host, uint16_t port, int error)
{
    TcpResult result;
    result.errorNumber = error;
    result.error = endpointKey(host, port) + ": " + std::strerror(error);
    return result;
}

// Blocked writes are tried again this much later, so a peer that talks
// faster than the program reads lets time move on.
constexpr int64_t retryBlockedMs = 1;

}  // namespace

void VirtualPeer::greet(const std::string& bytes, int64_t afterMs)
{
    greeting = bytes;
    greetAfterMs = afterMs;
}

void VirtualPeer::on(const std::string& received, const std::string& reply, int64_t afterMs)
{
    rules.push_back({received, reply, afterMs, false});
}

void VirtualPeer::closeOn(const std::string& received, int64_t afterMs)
{
    rules.push_back({received, "", afterMs, true});
}

void VirtualPeer::sayAfter(int64_t delayMs, const std::string& bytes)
{
    schedule(machine.nowMs + delayMs, bytes, false);
}

void VirtualPeer::closeAfter(int64_t delayMs) { schedule(machine.nowMs + delayMs, "", true); }

// Equal times insert after what is already there, so answers due together go out in the order they
// were queued: a 20 put into 10, 20, 30 lands just before the 30.
void VirtualPeer::schedule(int64_t atMs, const std::string& bytes, bool close)
{
    auto at = std::upper_bound(scheduled.begin(), scheduled.end(), atMs,
                               [](int64_t t, const Timed& e) { return t < e.atMs; });
    scheduled.insert(at, Timed{atMs, bytes, close});
}

void VirtualPeer::accept(SocketFd end)
{
    peerEnd = std::move(end);
    scheduled.clear();
    sinceAnswer.clear();
    programClosed = false;
    ++connections;
    if (!greeting.empty()) sayAfter(greetAfterMs, greeting);
}

void VirtualPeer::drainProgramBytes()
{
    char buffer[4096];
    while (peerEnd.valid() && !programClosed) {
        const TcpReceived got = tcpReceive(peerEnd.get(), buffer, sizeof buffer);
        if (got.closed) programClosed = true;
        if (got.count == 0) return;
        const std::string chunk(buffer, static_cast<size_t>(got.count));
        receivedBytes += chunk;
        sinceAnswer += chunk;
        matchRules();
        if (onReceive) onReceive(chunk);
    }
}

// The first rule in the list that matches wins and uses up the text through the end of its match:
// "QUIT\r\n" found at 6 in "HELP\r\nQUIT\r\nX" erases 12 bytes and leaves "X". The search then
// restarts, as the rest may hold another command. An empty text is passed over; it would match
// without using anything up, and the loop would not end.
void VirtualPeer::matchRules()
{
    for (bool answered = true; answered;) {
        answered = false;
        for (const Rule& rule : rules) {
            const size_t at = rule.received.empty() ? std::string::npos : sinceAnswer.find(rule.received);
            if (at == std::string::npos) continue;
            sinceAnswer.erase(0, at + rule.received.size());
            schedule(machine.nowMs + rule.afterMs, rule.reply, rule.close);
            answered = true;
            break;
        }
    }
}

int64_t VirtualPeer::nextEventMs()
{
    // Reading comes first because it may queue an answer earlier than the present front.
    drainProgramBytes();
    return peerEnd.valid() && !scheduled.empty() ? scheduled.front().atMs : -1;
}

void VirtualPeer::act(int64_t now)
{
    while (peerEnd.valid() && !scheduled.empty() && scheduled.front().atMs <= now) {
        Timed& next = scheduled.front();
        if (next.close) {
            peerEnd.reset();
            scheduled.clear();
            return;
        }
        const int sent = tcpSend(peerEnd.get(), next.bytes);
        if (sent < 0) {  // the program's end is gone
            peerEnd.reset();
            scheduled.clear();
            return;
        }
        // A partial send keeps its tail in front: 10 bytes with 4 taken leave 6, tried again 1 ms
        // from now. The return stops this loop from sending a later entry first.
        next.bytes.erase(0, static_cast<size_t>(sent));
        if (!next.bytes.empty()) {
            next.atMs = now + retryBlockedMs;
            return;
        }
        scheduled.pop_front();
    }
}

VirtualNetwork::VirtualNetwork(HeadlessBackend& m) : machine(m)
{
    setNetwork(this);
    VirtualActor actor;
    actor.nextEventMs = [this] {
        // Goes through the whole map without stopping early, since the question also makes a peer
        // read its socket. -1 stands for no event: -1, 40 and 25 give 25.
        int64_t next = -1;
        for (auto& [key, peer] : peers) {
            const int64_t at = peer->nextEventMs();
            if (at >= 0 && (next < 0 || at < next)) next = at;
        }
        return next;
    };
    actor.act = [this](int64_t now) {
        for (auto& [key, peer] : peers) peer->act(now);
    };
    actorId = machine.addActor(std::move(actor));
}

VirtualNetwork::~VirtualNetwork()
{
    // The actor's lambdas walk the peers, so it has to go before the map is destroyed.
    machine.removeActor(actorId);
    setNetwork(nullptr);
}

VirtualPeer& VirtualNetwork::listen(const std::string& host, uint16_t port)
{
    std::unique_ptr<VirtualPeer>& peer = peers[endpointKey(host, port)];
    if (!peer) peer.reset(new VirtualPeer(machine));
    return *peer;
}

void VirtualNetwork::refuse(const std::string& host, uint16_t port)
{
    others[endpointKey(host, port)] = Answer::refuse;
}

void VirtualNetwork::drop(const std::string& host, uint16_t port) { others[endpointKey(host, port)] = Answer::drop; }

TcpResult VirtualNetwork::connect(const std::string& host, uint16_t port, int64_t deadlineMs)
{
    ++connectAttempts;
    const std::string key = endpointKey(host, port);
    const auto peer = peers.find(key);
    const auto other = others.find(key);
    const bool refused = other != others.end() && other->second == Answer::refuse;
    const bool dropped = other != others.end() && other->second == Answer::drop;
    if (refused || (!dropped && peer == peers.end())) return failure(host, port, ECONNREFUSED);

    // The handshake (or the silence of a dropped one) takes virtual time.
    const int64_t answeredAt = dropped ? deadlineMs + 1 : machine.nowMs + peer->second->connectDelayMs;
    while (machine.nowMs < std::min(answeredAt, deadlineMs)) waitForEvent(std::min(answeredAt, deadlineMs));
    // A dropped endpoint has its answer set 1 ms past the deadline, so a wait that ends at the
    // deadline fails here. So does a slow peer: from 0, with a delay of 1500 and a deadline of
    // 1000, the wait ends at 1000. An answer exactly on the deadline still connects.
    if (machine.nowMs < answeredAt) return failure(host, port, ETIMEDOUT);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return failure(host, port, errno);
    TcpResult result;
    result.socket.reset(ends[0]);
    peer->second->accept(SocketFd(ends[1]));
    return result;
}
