// The Telocator Alphanumeric Protocol as QuillBeam speaks it, over any byte
// stream (the modem's line today): the "ID=" prompt, the logon and its
// go-ahead, then one block per page with the host's reply to each and the
// resends. The call itself, its dial and its hang-up, belongs to the carrier
// that owns the line (host_call.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "comm/byte_stream.h"
#include "paging/host_reply.h"
#include "paging/page_request.h"
#include "paging/progress.h"
#include "platform/secret.h"

class TapSession {
public:
    TapSession(ByteStream& stream, ProgressSink& sink) : line(stream), progress(sink) {}

    enum class Logon {
        goAhead,     // the host is ready for page blocks
        noResponse,  // no "ID=", or a reply other than the go-ahead within ten seconds of the logon
        refused,     // BEL: the logon was sent once more and the call is to end
    };
    Logon logOn();
    // The password sent after ESC "PG1" in the logon; none by default.
    void setPassword(Secret value) { password = std::move(value); }

    // One page: the block sent until the host settles it. The requests of one
    // message are one transaction: its failures count together, and once it
    // is given up its other pages are not sent.
    PageOutcome page(const PageRequest& request);
    // False once the host has ended the call.
    bool hostOnLine() const { return !hostEnded; }
    // What the operator was shown when the host ended the call.
    const std::string& endReason() const { return endText; }

    // The steps of the logon: "ID=" seen; "ID=" seen and the logon sequence sent.
    bool waitForIdPrompt();
    bool requestLogon();
    // One reply to the logon, read by notAfterMs (monotonic ms) at the latest.
    HostReply readLogonReply(int64_t notAfterMs);

    // One reply: the host's text line reported, its control sequence classified.
    HostReply readReply(int64_t notAfterMs = noReplyDeadline);
    // The host's text before its last reply, cut at 79 characters.
    const char* hostText() const { return hostLine; }
    // Appends the host's text to hostText and puts the control sequence that
    // follows it, up to its CR, into reply (hostReplySize bytes). Text lines
    // without a control character are the host's information and are read
    // past. The reply must begin within two seconds (a later one is taken off
    // the line whole and matches no known reply) and end within ten more; no
    // wait goes past notAfterMs (monotonic ms).
    void receiveHostLine(char* reply, int64_t notAfterMs);

    enum class Block { sent, noMemory };
    // The request's block (STX, pager number, CR, text, CR, ETX, checksum, CR)
    // composed in a buffer of its own and sent whole.
    Block sendBlock(const PageRequest& request);

private:
    void report(ProgressKind kind, std::string_view name = {}) { progress.report({kind, name}); }
    PageOutcome failed(ProgressKind kind);
    void openTransaction(int forMessage);
    std::string logonSequence() const { return "PG1" + password.reveal() + "\r"; }

    ByteStream& line;
    ProgressSink& progress;
    Secret password;
    char hostLine[hostLineSize] = "";
    int message = -1;     // the message whose transaction is open
    int failures = 0;     // that transaction's failures
    std::string givenUp;  // why that message was given up; empty while it goes on
    bool hostEnded = false;
    std::string endText;
};

// The three checksum characters of a block's bytes (STX through ETX) into
// checksum: the low 12 bits of the sum of their 7-bit values, four bits a
// character, most significant first, each as 30h plus its value.
void blockChecksum(const char* bytes, int length, char* checksum);
