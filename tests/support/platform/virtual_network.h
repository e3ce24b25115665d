// The headless machine's network: peers that listen at made-up addresses and
// answer in virtual time. A connection is a socket pair: the program holds one
// end and uses it as it would a TCP socket (tcpSend, tcpReceive, the wait
// primitive's watches); the peer holds the other and speaks when the virtual
// time of its answer comes.
//
//   VirtualNetwork net(machine);
//   VirtualPeer& carrier = net.listen("snpp.test", 444);
//   carrier.greet("220 ready\r\n");
//   carrier.on("QUIT\r\n", "221 bye\r\n", 20);   // answer 20 ms later
//   carrier.closeOn("QUIT\r\n", 30);             // and hang up
//   net.refuse("down.test", 444);                 // refused at once
//   net.drop("void.test", 444);                   // nobody answers: the connect times out
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/tcp.h"

class VirtualPeer {
public:
    // Sent on every new connection, afterMs after it is made.
    void greet(const std::string& bytes, int64_t afterMs = 0);
    // Whenever the bytes received since the last answer contain `received`,
    // the reply goes out afterMs later. Rules stay; the first that matches answers.
    void on(const std::string& received, const std::string& reply, int64_t afterMs = 0);
    // Like on(), but the peer ends the connection.
    void closeOn(const std::string& received, int64_t afterMs = 0);
    // On the connection that is open now.
    void sayAfter(int64_t delayMs, const std::string& bytes);
    void closeAfter(int64_t delayMs);

    // Sees each chunk the program sent, after the rules.
    std::function<void(const std::string& chunk)> onReceive;
    // Everything the program sent, over every connection.
    const std::string& received() const { return receivedBytes; }

    int64_t connectDelayMs = 0;  // the handshake takes this long
    int connections = 0;
    bool programClosed = false;  // the program ended the latest connection

private:
    friend class VirtualNetwork;
    struct Rule {
        std::string received;
        std::string reply;
        int64_t afterMs;
        bool close;
    };
    struct Timed {
        int64_t atMs;
        std::string bytes;
        bool close;
    };

    explicit VirtualPeer(HeadlessBackend& backend) : machine(backend) {}
    void accept(SocketFd end);
    void schedule(int64_t atMs, const std::string& bytes, bool close);
    void drainProgramBytes();
    void matchRules();
    int64_t nextEventMs();
    void act(int64_t now);

    HeadlessBackend& machine;
    SocketFd peerEnd;
    std::vector<Rule> rules;
    std::deque<Timed> scheduled;  // in time order
    std::string greeting;
    int64_t greetAfterMs = 0;
    std::string sinceAnswer;
    std::string receivedBytes;
};

// Installs itself as the program's network for its lifetime.
class VirtualNetwork : public Network {
public:
    explicit VirtualNetwork(HeadlessBackend& machine);
    ~VirtualNetwork() override;
    VirtualNetwork(const VirtualNetwork&) = delete;
    VirtualNetwork& operator=(const VirtualNetwork&) = delete;

    VirtualPeer& listen(const std::string& host, uint16_t port);
    void refuse(const std::string& host, uint16_t port);
    void drop(const std::string& host, uint16_t port);

    TcpResult connect(const std::string& host, uint16_t port, int64_t deadlineMs) override;

    int connectAttempts = 0;

private:
    enum class Answer { refuse, drop };
    HeadlessBackend& machine;
    int actorId = 0;
    std::map<std::string, std::unique_ptr<VirtualPeer>> peers;
    std::map<std::string, Answer> others;
};
