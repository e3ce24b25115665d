// The host's replies: the classification of the control sequence that ends
// each one, shared by the logon and the pages. TapSession reads them
// (host_reply.cpp).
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

constexpr int hostLineSize = 80;   // 79 characters and the terminator
constexpr int hostReplySize = 10;  // 9 characters and the terminator
// A reply read with no bound of the caller's own.
constexpr int64_t noReplyDeadline = INT64_MAX;

HostReply classifyHostReply(const char* reply);
