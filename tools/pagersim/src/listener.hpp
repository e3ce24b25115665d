// pagersim's listening modes: a paging carrier's SNPP server and a TAP host
// on a TCP port (a paging encoder's, no modem), each connection with its own
// session, and the scenarios that only a network peer can play.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tap_host.hpp"

namespace pagersim {

struct ListenAddress {
    std::string host;  // empty: every address
    int port = 0;      // 0: one the system picks (told on standard error)
};

// ADDR:PORT, an IPv6 address in brackets ("[::1]:444"); false when it does not read.
bool parseListenAddress(const std::string& text, ListenAddress& address);

struct ListenOptions {
    std::vector<ListenAddress> snpp;
    std::vector<ListenAddress> tap;
    HostScenario tapHost;          // the TAP host's scenarios (--refuse, --nak, ...)
    std::set<std::string> failed;  // SNPP: SEND gets 554 for these pagers
    int greetingHelpLines = 0;     // SNPP: greet with 214 lines and 250
    bool noReply = false;          // say nothing at all
    bool endlessReply = false;     // once the client speaks, reply lines without end
    bool closeMidPage = false;     // close the connection where a page would be accepted
    bool trace = false;

    bool any() const { return !snpp.empty() || !tap.empty(); }
};

// Serves until SIGINT or SIGTERM; each accepted page is appended to `record`
// (when given) as a JSON line. The exit status: 0, or 1 when a listener
// could not be set up.
int runListeners(const ListenOptions& options, FILE* record);

}  // namespace pagersim
