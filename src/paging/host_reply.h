// The host's replies: the text line it sends before a control sequence, and
// the classification of that sequence. Shared by the logon and the pages.
#pragma once

#include <cstdint>

enum HostReply {
    ReplyAccepted,       // ACK CR: logon or page accepted
    ReplyGoAhead,        // ESC "[p" CR: ready for page blocks
    ReplyImproperLogon,  // BEL CR: logon refused
    ReplyDisconnect,     // ESC EOT CR: the host ends the call
    ReplyAbandon,        // RS CR: page refused for this pager number
    ReplyOther,          // anything else, NAK CR included
};

constexpr int lineBufferSize = 80;  // 79 characters and the terminator
constexpr int hostReplySize = 10;   // 9 characters and the terminator
// A reply read with no bound of the caller's own.
constexpr int64_t noReplyDeadline = INT64_MAX;

// The host's text line; the page transaction composes its status texts here.
extern char lineBuffer[lineBufferSize];

// Composes the three texts in lineBuffer, cut at its 79 characters, and shows
// the result on the status line.
void showComposedStatus(const char* first, const char* second, const char* third = "");

// Appends the host's text to lineBuffer and puts the control sequence that
// follows it, up to its CR, into reply (hostReplySize bytes). Text lines
// without a control character are the host's information and are read
// past. The reply must begin within two seconds (a later one is taken off
// the line whole and matches no known reply) and end within ten more; no
// wait goes past notAfterMs (monotonic ms).
void receiveHostLine(char* reply, int64_t notAfterMs);
HostReply classifyHostReply(const char* reply);
// One reply: its text line shown on the status line, its sequence classified.
HostReply readHostReply(int64_t notAfterMs = noReplyDeadline);
