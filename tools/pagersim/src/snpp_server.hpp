// A paging carrier's SNPP server (RFC 1861, levels 1 and 2) for one
// connection: command lines in, reply lines and accepted pages out. Pure,
// like the modem and the TAP host; listener.cpp owns the sockets.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"

namespace pagersim {

struct SnppScenario {
    std::set<std::string> refused;  // pager ids answered 550 at PAGE
    std::set<std::string> failed;   // SEND answered 554 when the transaction holds one of these
    int greetingHelpLines = 0;      // greet with this many 214 lines and a 250 instead of 220
};

// What one chunk of input led to.
struct SessionReply {
    std::string bytes;
    std::vector<Page> accepted;
    bool close = false;              // the server ends the connection after `bytes`
    std::vector<std::string> notes;  // for the trace
};

class SnppSession {
public:
    explicit SnppSession(SnppScenario scenario);

    std::string greeting() const;
    SessionReply receive(std::string_view bytes);

private:
    void onLine(const std::string& line, SessionReply& reply);
    void onCommand(const std::string& line, SessionReply& reply);
    void onDataLine(const std::string& line, SessionReply& reply);
    void send(SessionReply& reply);
    void resetTransaction();

    SnppScenario scenario_;
    std::string partial_;
    bool overlong_ = false;  // the line being read is past the limit: dropped up to its end
    bool inData_ = false;
    bool closed_ = false;
    std::vector<std::string> pagers_;
    bool haveMessage_ = false;
    std::string message_;
    std::vector<std::string> dataLines_;
};

}  // namespace pagersim
