// A paging encoder's TAP port as a carrier (tap://HOST:PORT in
// carriers.conf): the dial-up call's protocol (TapSession) over a socket,
// without AT commands or parity. The session connects within 10 s, logs on
// as a call does (unless login=implied: the encoder takes blocks at once,
// password= after ESC "PG1"), sends each page as a block, and ends with
// EOT CR and the host's answer (ESC EOT CR) before it closes.
#pragma once

#include <memory>

#include "paging/carrier.h"
#include "paging/network_carrier.h"

struct Carrier;

// The host's answer to EOT is waited for no longer than this.
constexpr int64_t tapEndWaitMs = 10000;

std::unique_ptr<PageCarrier> makeTapTcpCarrier(const Carrier& config);
