#include "paging/host_reply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "comm/serial_port.h"
#include "platform/clock.h"
#include "screen/screen.h"
#include "screen/text.h"

char lineBuffer[lineBufferSize] = "";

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
bool controlReplyWaiting()
{
    bool control = false;
    for (int i = 0; i < ringCount(); ++i) {
        const uint8_t c = ringPeek(i);
        if (control && c == CR) return true;
        if (isControl(c)) control = true;
    }
    return false;
}

void awaitReplyStart(int64_t deadline)
{
    while (!controlReplyWaiting() && ringWaitForMore(deadline)) {
    }
}

// Takes the waiting text into lineBuffer up to the first control character;
// returns the last character read (`last` when none was waiting). Bytes
// reach the ring only inside waits, so a scan that emptied it is complete.
uint8_t scanHostText(uint8_t last)
{
    size_t length = std::strlen(lineBuffer);
    while (ringCount() != 0) {
        last = ringGet();
        if (isText(last)) {
            if (length < lineBufferSize - 1) lineBuffer[length++] = static_cast<char>(last);
        } else if (!isLineEnd(last)) {
            break;
        }
    }
    lineBuffer[length] = '\0';
    return last;
}

// The host's text, line after line, until the control character that
// starts its reply: a slow line or a slow host may put the end of a text
// line, or the control reply after it, past the first two seconds.
// Returns that character, or the last one read when the deadline came first.
uint8_t readPastTextLines(int64_t deadline)
{
    uint8_t last = scanHostText(' ');
    while (!isControl(last) && ringWaitUntil(deadline)) last = scanHostText(last);
    return last;
}

// Appends the control reply that starts with `first` up to its CR; bytes
// past the buffer are dropped, and a reply whose CR never comes stays
// without one. Either way it matches no known reply.
void collectReply(uint8_t first, char* reply, int n, int64_t deadline)
{
    reply[n++] = static_cast<char>(first);
    while (ringWaitUntil(deadline)) {
        const uint8_t c = ringGet();
        if (n < hostReplySize - 1) reply[n++] = static_cast<char>(c);
        if (c == CR) break;
    }
    reply[n] = '\0';
}

}  // namespace

void receiveHostLine(char* reply, int64_t notAfterMs)
{
    awaitReplyStart(std::min(monotonicMs() + replyStartMs, notAfterMs));
    const bool begunInTime = ringCount() != 0;
    const int64_t deadline = std::min(monotonicMs() + replyEndMs, notAfterMs);
    const uint8_t first = readPastTextLines(deadline);
    // A reply begun too late keeps the blank it starts with and is taken
    // whole, so that no part of it can answer the next block.
    int n = 0;
    if (!begunInTime) reply[n++] = ' ';
    if (isControl(first))
        collectReply(first, reply, n, deadline);
    else
        reply[n] = '\0';
}

HostReply classifyHostReply(const char* reply)
{
    static const struct {
        const char* bytes;
        HostReply reply;
    } known[] = {
        {"\x06\r", ReplyAccepted},     {"\x1B[p\r", ReplyGoAhead}, {"\x07\r", ReplyImproperLogon},
        {"\x1B\x04\r", ReplyDisconnect}, {"\x1E\r", ReplyAbandon},
    };
    for (const auto& k : known)
        if (sameTextIgnoringCase(reply, k.bytes)) return k.reply;
    return ReplyOther;
}

HostReply readHostReply(int64_t notAfterMs)
{
    char reply[hostReplySize] = "";
    lineBuffer[0] = '\0';
    receiveHostLine(reply, notAfterMs);
    status(lineBuffer);
    return classifyHostReply(reply);
}

void showComposedStatus(const char* first, const char* second, const char* third)
{
    int n = 0;
    for (const char* part : {first, second, third})
        for (const char* p = part; *p && n < lineBufferSize - 1; ++p) lineBuffer[n++] = *p;
    lineBuffer[n] = '\0';
    status(lineBuffer);
}
