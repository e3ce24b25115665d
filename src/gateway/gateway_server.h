// The SNPP gateway's server loop: the listening sockets and one SnppSession
// per client, all on the one thread and watched by the wait primitive. SEND
// is answered only when its pages are through: the transactions that wait
// are delivered together, as one batch (one call for the pages of every
// client that sent meanwhile), through the owner's GatewayDelivery. While a
// delivery waits on the modem the server stays in the wait primitive as a
// BackgroundService: it accepts, reads and answers the other clients, and
// offers their SENDs to the delivery under way, which takes those whose
// pages go by a session it has open; the others wait for the next batch.
// Held pages (HOLD) wait in the spool and join a batch when their time comes.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/hold_spool.h"
#include "gateway/login_file.h"
#include "gateway/network_access.h"
#include "gateway/snpp_session.h"
#include "platform/tcp.h"
#include "platform/wait.h"

// The server's side of a batch under way: the transactions sent since it
// began, and the answers.
class BatchFeed {
public:
    // The transactions sent since the batch began that `joins` accepts, in
    // the order they were sent: they are the batch's from now on, numbered
    // after its own and those taken before. The others wait for the next batch.
    virtual std::vector<SnppTransaction> takeLatecomers(const std::function<bool(const SnppTransaction&)>& joins) = 0;
    // The transaction's pages are through: the outcome of each of its
    // recipients, which its client is told now.
    virtual void finished(size_t transaction, const std::vector<SnppPageOutcome>& outcomes) = 0;

protected:
    BatchFeed() = default;
    BatchFeed(const BatchFeed&) = default;
    BatchFeed& operator=(const BatchFeed&) = default;
    ~BatchFeed() = default;
};

// What the server asks of the program around it: the directory's lookup and
// the delivery of pages.
class GatewayDelivery {
public:
    virtual ~GatewayDelivery() = default;
    virtual SnppRecipientCheck resolveRecipient(const std::string& recipient) = 0;
    virtual ProgramClock clock() = 0;
    // Delivers the transactions as one batch, with the latecomers it takes
    // from the feed, and tells the feed each one's outcomes as soon as its
    // pages are through. It may wait (through the wait primitive); the
    // server is then served in the background. A transaction it has not
    // finished when it returns fails, no page sent.
    virtual void deliver(const std::vector<SnppTransaction>& batch, BatchFeed& feed) = 0;
};

struct GatewayOptions {
    std::vector<ListenAddress> listen;  // none: 127.0.0.1:444
    std::vector<IpNetwork> allowed;     // none: loopback only
    std::optional<LoginFile> logins;    // a password file: PAGE needs LOGI
    size_t maxConnections = 32;
    int64_t idleMs = int64_t{60} * 1000;
    size_t maxUnsentReplyBytes = size_t{64} * 1024;  // a client that reads none of its replies is dropped
    SnppLimits session;
    // One line of the log (connections, page outcomes); standard error by default.
    std::function<void(const std::string&)> log;
};

class GatewayServer final : private BackgroundService, private BatchFeed {
public:
    GatewayServer(GatewayDelivery& delivery, HoldSpool* spool, GatewayOptions options);
    ~GatewayServer();
    GatewayServer(const GatewayServer&) = delete;
    GatewayServer& operator=(const GatewayServer&) = delete;

    // Opens the listening sockets; false, with the reason, when one cannot be.
    bool listen(std::string& error);
    // The ports listened on, in the order of the options (a port 0 asked for
    // one the system picked).
    std::vector<uint16_t> ports() const;

    // Takes a connected client as if it had been accepted from the peer.
    void adopt(SocketFd socket, const IpAddress& peer, const std::string& peerName);

    // One pass: waits until deadlineMs at most for the sockets, serves them,
    // ends idle clients, delivers what waits (held pages that are due too).
    void step(int64_t deadlineMs);
    // Ends in order: no more connections, the transactions in hand
    // delivered, every client told 421 and closed (their replies sent
    // within a few seconds).
    void shutDown();

    size_t clientCount() const { return clients.size(); }
    bool deliveryWaiting() const { return !waiting.empty(); }

private:
    struct Client;
    struct Waiting {
        uint64_t client = 0;  // 0 for a held page
        SnppTransaction transaction;
        uint64_t heldId = 0;
        int resent = 0;
        int failedTries = 0;
    };

    std::vector<DescriptorWatch> watches() override;
    void serve(std::span<const DescriptorWatch> ready) override;
    std::vector<SnppTransaction> takeLatecomers(const std::function<bool(const SnppTransaction&)>& joins) override;
    void finished(size_t transaction, const std::vector<SnppPageOutcome>& outcomes) override;

    void accept(int listenFd);
    void readFrom(Client& client);
    void flush(Client& client);
    void afterInput(Client& client);
    void runTimers();
    void takeDueHeldPages();
    void deliverWaiting();
    void answer(const Waiting& waiting, const std::vector<SnppPageOutcome>& outcomes);
    void settleHeldPage(const Waiting& waited, const std::vector<SnppPageOutcome>& outcomes);
    void dropClosed();
    Client* findClient(uint64_t id);
    int64_t nextTimerMs() const;
    void log(const std::string& line) const;

    friend struct Client;

    GatewayDelivery& delivery;
    HoldSpool* spool;
    GatewayOptions options;
    LoginFailures loginFailures;
    std::vector<SocketFd> listeners;
    std::list<std::unique_ptr<Client>> clients;
    std::vector<Waiting> waiting;
    std::vector<Waiting> inDelivery;  // the batch under way, latecomers included
    std::vector<bool> answered;       // for each of inDelivery
    uint64_t lastClientId = 0;
    bool delivering = false;
    bool ending = false;
};
