#include "paging/network_carrier.h"

#include "paging/carriers_file.h"

std::string carrierLabel(const Carrier& config)
{
    return config.name + " (" + carrierKindName(config.address.kind) + ")";
}
