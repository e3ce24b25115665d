// What the carriers over TCP share: how they name themselves to the operator
// and how long a connection may take to be made.
#pragma once

#include <cstdint>
#include <string>

struct Carrier;

constexpr int64_t carrierConnectWaitMs = 10000;

// "office (snpp)": the carrier's name and its kind, in reasons and on the status line.
std::string carrierLabel(const Carrier& config);
