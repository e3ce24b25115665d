#include "paging/carrier_factory.h"

#include "paging/carriers_file.h"
#include "paging/wctp_carrier.h"

CarrierMade makeCarrier(const Carrier& config)
{
    switch (config.address.kind) {
    case CarrierKind::modem: break;
    case CarrierKind::tap: break;
    case CarrierKind::snpp: break;
    case CarrierKind::wctpHttps:
    case CarrierKind::wctpHttp: return makeWctpCarrier(config);
    }
    return {nullptr, std::string("no carrier speaks ") + carrierKindName(config.address.kind) + " yet"};
}
