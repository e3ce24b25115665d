// A paging company's SNPP server as a carrier (snpp://HOST[:PORT] in
// carriers.conf): one connection a session, every page of the session on it.
// Bounds: the connection within 10 s, each reply within 30 s, the whole
// session within sessionBoundMs of its connection (pages after it fail as
// the carrier's failure, so that a route falls back).
#pragma once

#include <memory>

#include "paging/carrier.h"
#include "paging/network_carrier.h"

struct Carrier;

constexpr int64_t snppConnectWaitMs = carrierConnectWaitMs;
constexpr int64_t snppSessionBoundMs = 300000;
// QUIT's reply is waited for no longer than this.
constexpr int64_t snppQuitWaitMs = 5000;

std::unique_ptr<PageCarrier> makeSnppCarrier(const Carrier& config);
