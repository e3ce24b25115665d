// The carrier that a line of carriers.conf describes. Each kind of address
// has its maker beside its carrier; this file only picks the maker.
#pragma once

#include "paging/carrier.h"

CarrierMade makeCarrier(const Carrier& config);
