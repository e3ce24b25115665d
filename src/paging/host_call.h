// The call to the paging host: the dial with busy retries, the "ID=" prompt,
// the logon and its go-ahead, the page transaction, and the hang-up.
#pragma once

#include <cstdint>

#include "paging/host_reply.h"

// Set by the queue dispatch while it sends several messages on one call:
// callHost then leaves the line up and the dispatch hangs up itself.
extern uint8_t keepConnection;
// 1 from the host's go-ahead until the call ends (hung up, or ended by the
// host): what the queue asks before it sends more pages on a kept call.
extern uint8_t hostCallUp;

// Dials, logs on, pages the selected Alpha recipients and ends the call.
void callHost(const char* text);
// The modem's result code for the dial command, or -1 when none came.
int dialHost();
// 1 when the "ID=" prompt came and the logon sequence was sent, else 0.
int requestLogon();
// 1 when "ID=" was seen, 0 after three attempts.
int waitForIdPrompt();
// One reply to the logon, read by notAfterMs (monotonic ms) at the latest.
HostReply readLogonReply(int64_t notAfterMs);

// 1 when phoneType is "TONE" in any letter case.
int tonePhoneLine();

// No call kept up, an empty line buffer.
void resetPagingState();
