// The carrier that a line of carriers.conf describes. Each kind of address
// has its maker beside its carrier; this file only picks the maker.
#pragma once

#include <memory>
#include <string>

#include "paging/carrier.h"

struct Carrier;

struct CarrierMade {
    std::unique_ptr<PageCarrier> carrier;  // null: the line's carrier cannot be had
    std::string reason;                    // why not, for the operator
};

CarrierMade makeCarrier(const Carrier& config);
