#include "paging/host_reply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "paging/tap_session.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
// The host's answer must begin within this time.
constexpr int64_t replyStartMs = 2000;
// After those two seconds, the control reply and its CR must be in within this time.
constexpr int64_t replyEndMs = 10000;

bool isText(uint8_t c) { return c >= 0x20 && c <= 0x7F; }
bool isLineEnd(uint8_t c) { return c == CR || c == LF; }
bool isControl(uint8_t c) { return !isText(c) && !isLineEnd(c); }

// A control character followed by its CR is waiting: the reply is settled,
// and nothing that arrives later would change what this reading makes of it.
bool controlReplyWaiting(ByteStream& line)
{
    bool control = false;
    for (int i = 0; i < line.waiting(); ++i) {
        const uint8_t c = line.peek(i);
        if (control && c == CR) return true;
        if (isControl(c)) control = true;
    }
    return false;
}

void awaitReplyStart(ByteStream& line, int64_t deadline)
{
    while (!controlReplyWaiting(line) && line.waitForMore(deadline)) {
    }
}

// Takes the waiting text into the host's line up to the first control
// character; returns the last character read (`last` when none was
// waiting). Bytes arrive only inside waits, so a scan that emptied the
// stream is complete.
uint8_t scanHostText(ByteStream& line, char* hostLine, uint8_t last)
{
    size_t length = std::strlen(hostLine);
    while (line.waiting() != 0) {
        last = line.take();
        if (isText(last)) {
            if (length < hostLineSize - 1) hostLine[length++] = static_cast<char>(last);
        } else if (!isLineEnd(last)) {
            break;
        }
    }
    hostLine[length] = '\0';
    return last;
}

// The host's text, line after line, until the control character that
// starts its reply: a slow line or a slow host may put the end of a text
// line, or the control reply after it, past the first two seconds.
// Returns that character, or the last one read when the deadline came first.
uint8_t readPastTextLines(ByteStream& line, char* hostLine, int64_t deadline)
{
    uint8_t last = scanHostText(line, hostLine, ' ');
    while (!isControl(last) && line.waitUntil(deadline)) last = scanHostText(line, hostLine, last);
    return last;
}

// Appends the control reply that starts with `first` up to its CR; bytes
// past the buffer are dropped, and a reply whose CR never comes stays
// without one. Either way it matches no known reply.
void collectReply(ByteStream& line, uint8_t first, char* reply, int n, int64_t deadline)
{
    reply[n++] = static_cast<char>(first);
    while (line.waitUntil(deadline)) {
        const uint8_t c = line.take();
        if (n < hostReplySize - 1) reply[n++] = static_cast<char>(c);
        if (c == CR) break;
    }
    reply[n] = '\0';
}

}  // namespace

void TapSession::receiveHostLine(char* reply, int64_t notAfterMs)
{
    awaitReplyStart(line, std::min(monotonicMs() + replyStartMs, notAfterMs));
    const bool begunInTime = line.waiting() != 0;
    const int64_t deadline = std::min(monotonicMs() + replyEndMs, notAfterMs);
    const uint8_t first = readPastTextLines(line, hostLine, deadline);
    // A reply begun too late keeps the blank it starts with and is taken
    // whole, so that no part of it can answer the next block.
    int n = 0;
    if (!begunInTime) reply[n++] = ' ';
    if (isControl(first))
        collectReply(line, first, reply, n, deadline);
    else
        reply[n] = '\0';
}

HostReply classifyHostReply(const char* reply)
{
    static const struct {
        const char* bytes;
        HostReply reply;
    } known[] = {
        {"\x06\r", ReplyAccepted},       {"\x1B[p\r", ReplyGoAhead}, {"\x07\r", ReplyImproperLogon},
        {"\x1B\x04\r", ReplyDisconnect}, {"\x1E\r", ReplyAbandon},
    };
    for (const auto& k : known)
        if (sameTextIgnoringCase(reply, k.bytes)) return k.reply;
    return ReplyOther;
}

HostReply TapSession::readReply(int64_t notAfterMs)
{
    char reply[hostReplySize] = "";
    hostLine[0] = '\0';
    receiveHostLine(reply, notAfterMs);
    progress.report({ProgressKind::hostText, {}, hostLine});
    return classifyHostReply(reply);
}
