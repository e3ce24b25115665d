// The client side of SNPP (RFC 1861, levels 1 and 2) over one connection:
// the greeting, LOGI, and a page as PAGE, MESS or DATA, SEND, with RESE after
// a page that did not go; QUIT at the end. It reads each reply whole
// (continuation lines "NNN-text", and 214 lines before the reply that ends
// them) within its bounds, and tells the pager's refusal from a failure of
// the carrier. The connection itself belongs to the carrier (snpp_carrier.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/socket_stream.h"
#include "paging/page_request.h"
#include "platform/secret.h"

struct SnppReply {
    int code = 0;
    std::string text;     // the last line's text after the code, control characters as blanks
    std::string problem;  // set when no reply could be read: why (the connection is then of no more use)
    bool read() const { return problem.empty(); }
};

class SnppClient {
public:
    static constexpr int64_t replyWaitMs = 30000;  // each reply, all its lines, within this
    static constexpr size_t replyLineMax = 512;    // bytes of a reply line, its CR LF included
    static constexpr int replyLinesMax = 100;      // lines of one reply, continuations and 214s included

    // label names the carrier in the reasons ("office (snpp)"); no wait goes
    // past sessionDeadlineMs (monotonic ms); secret is masked in every text.
    SnppClient(SocketStream& line, std::string label, int64_t sessionDeadlineMs, Secret secret = {});

    // Any 2xx, after any 214 lines.
    SnppReply greeting();
    // LOGI ID [PASSWORD]: true when answered 250.
    bool logIn(const std::string& id, const Secret& password, SnppReply& reply);
    PageOutcome page(const PageRequest& request);
    // QUIT and its reply, waited for no longer than the bound given.
    void quit(int64_t waitMs);

    // The connection can carry no more pages: why, else empty.
    const std::string& over() const { return overReason; }
    const std::string& label() const { return name; }

    // One reply, all its lines, read by the earlier of waitMs from now and the session's bound.
    SnppReply readReply(int64_t waitMs = replyWaitMs);
    // The line sent with CR LF, then its reply.
    SnppReply command(std::string_view text);

private:
    // One line without its line end, or the problem.
    bool readLine(int64_t deadlineMs, std::string& text, std::string& problem);
    SnppReply noReply(const std::string& why);
    PageOutcome message(const std::string& text);
    PageOutcome sendData(const std::string& text, bool& refusedData);
    PageOutcome failedPage(const SnppReply& reply);
    PageOutcome outcomeOf(const SnppReply& reply);

    SocketStream& line;
    std::string name;
    int64_t sessionDeadline;
    Secret secret;
    std::string overReason;
};

// The text's lines, split at CR LF, LF or CR.
bool hasLineBreak(std::string_view text);
// The DATA body: each line dot-stuffed, CR LF after each, then "." CR LF.
std::string snppDataBody(std::string_view text);
// The text on one line: each line break a blank.
std::string snppOneLine(std::string_view text);
