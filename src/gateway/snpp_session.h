// One SNPP connection of the gateway as a protocol engine (RFC 1861 level 1
// and the level 2 commands DATA, LOGI, LEVE, HOLD, CALL and SUBJ), with no
// I/O of its own: the owner feeds it the bytes the client sent and sends the
// replies it takes back. What the engine cannot decide alone it asks the
// owner through SnppSessionOwner: whether a recipient is known, whether a
// login holds, to keep a held page, and to deliver a transaction. A delivery
// is answered later: the session waits, keeps what the client sends
// meanwhile, and gives SEND's reply only when the owner reports the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/hold_time.h"

// The pages a SEND asks for.
struct SnppTransaction {
    std::vector<std::string> recipients;  // as PAGE named them (a pager number, a user, a group), each known
    std::string text;                     // SUBJ, a line break, then MESS or DATA; line breaks are "\n"
    std::string callerId;                 // CALL: the From line of the log
    int level = 1;                        // LEVE, 0 to 11; 0 goes before the others of a batch
    std::optional<int64_t> holdUntilUtc;  // HOLD, when it is still ahead at SEND
    std::string login;                    // the user of a successful LOGI, or empty
};

enum class SnppPageResult {
    sent,     // the carrier took the page
    refused,  // the carrier refused it (its answer for that pager)
    failed,   // it did not go: the modem, the line, the carrier
};

struct SnppPageOutcome {
    std::string recipient;
    SnppPageResult result = SnppPageResult::sent;
    std::string text;          // the carrier's refusal text or the reason of a failure
    std::string carrier = {};  // the carriers.conf carrier(s) that sent it, for the log; empty for the modem
};

struct SnppRecipientCheck {
    bool known = false;
    size_t textLimit = 0;  // the longest text its route's carriers take
};

struct SnppLoginCheck {
    bool accepted = false;
    int64_t replyDelayMs = 0;  // the answer waits this long (repeated failures are slowed)
};

struct SnppHoldResult {
    bool kept = false;  // written whole and synced
    uint64_t id = 0;
    std::string reason;  // why it could not be kept
};

class SnppSession;

class SnppSessionOwner {
public:
    virtual ~SnppSessionOwner() = default;
    // True when a password file is configured: PAGE then needs a LOGI first.
    virtual bool loginRequired() = 0;
    virtual SnppLoginCheck checkLogin(const std::string& user, const std::string& password) = 0;
    virtual SnppRecipientCheck resolveRecipient(const std::string& recipient) = 0;
    virtual ProgramClock clock() = 0;
    // Keeps a page whose HOLD time is ahead; answers once it is on disk.
    virtual SnppHoldResult holdPage(const SnppTransaction& transaction) = 0;
    // Delivers the pages now. The owner answers with session.deliveryFinished,
    // later or before this returns.
    virtual void deliver(SnppSession& session, const SnppTransaction& transaction) = 0;
};

struct SnppLimits {
    size_t maxLineBytes = 512;        // a command line with its line end
    int maxUnknownCommands = 10;      // then 421 and the connection ends
    size_t maxRecipients = 32;        // PAGE commands in one transaction (552 past it)
    size_t defaultTextLimit = 239;    // the text bound while no recipient is given
    size_t maxHeldInputBytes = 4096;  // what the client may send ahead while a reply waits
};

class SnppSession {
public:
    // Puts the greeting (220) in the replies.
    explicit SnppSession(SnppSessionOwner& sessionOwner, const SnppLimits& sessionLimits = {});
    SnppSession(const SnppSession&) = delete;
    SnppSession& operator=(const SnppSession&) = delete;

    // Takes bytes from the client and answers every complete line; returns
    // how many were taken. While a reply waits (a delivery, a slowed login)
    // the bytes are kept, up to inputRoom(); the owner offers the rest again
    // later. After the end of the session everything is taken and dropped.
    size_t receive(std::string_view bytes);
    size_t inputRoom() const;

    // The reply lines given since the last call, each ended with CR LF.
    std::string takeReplies();

    // After 221 or 421: the owner sends the replies and closes.
    bool isClosed() const { return state == State::closed; }
    // SEND is waiting for deliveryFinished.
    bool isWaitingForDelivery() const { return state == State::delivering; }
    // A reply held back for this long: the owner calls resume() after it.
    int64_t pauseMs() const { return state == State::pausing ? pauseLength : 0; }
    void resume();

    // The outcome of the pages deliver() was given: SEND's reply.
    void deliveryFinished(const std::vector<SnppPageOutcome>& outcomes);

    // The owner ends the session: the client was idle too long, or the
    // gateway stops.
    void timedOut();
    void serviceEnding();

private:
    enum class State { commands, data, delivering, pausing, closed };

    void takeByte(char byte);
    void lineEnded();
    void runCommand(const std::string& line);
    void dataLine(const std::string& line);
    void processHeldInput();
    void reply(const std::string& line);
    void close(const std::string& line);
    void unknownCommand(const std::string& line);
    size_t lineCapacity() const;
    size_t textLimit() const;
    bool textFits(const std::string& subject, const std::string& message) const;
    void clearTransaction();

    void page(const std::string& args);
    void message(const std::string& args);
    void reset(const std::string& args);
    void send(const std::string& args);
    void quit(const std::string& args);
    void help(const std::string& args);
    void data(const std::string& args);
    void login(const std::string& args);
    void level(const std::string& args);
    void holdUntil(const std::string& args);
    void callerId(const std::string& args);
    void subject(const std::string& args);
    void notImplemented(const std::string& args);

    struct Command {
        const char* name;  // in full; any prefix of four or more letters calls it
        void (SnppSession::*run)(const std::string& args);
    };
    static const Command commands[];

    SnppSessionOwner& owner;
    SnppLimits limits;
    State state = State::commands;
    std::string replies;
    std::string line;          // the line being received
    bool lineTooLong = false;  // bytes past the line's capacity were dropped
    std::string heldInput;     // bytes received while a reply waits
    bool processing = false;   // within receive or processHeldInput
    int unknownCommands = 0;
    int64_t pauseLength = 0;
    std::string pausedReply;

    // The transaction being built.
    std::vector<std::string> recipients;
    size_t recipientsTextLimit = 0;  // the smallest bound of the recipients, 0 while there is none
    std::optional<std::string> messageText;
    std::string subjectText;
    std::string caller;
    int serviceLevel = 1;
    std::optional<int64_t> holdTime;
    std::string loggedIn;
    bool loginAccepted = false;

    // DATA being received.
    std::string dataText;
    bool dataStarted = false;  // a line was received (an empty first line counts)
    bool dataTooLong = false;
    bool dataInvalid = false;
};
