#include "paging/carrier_factory.h"

#include "paging/carriers_file.h"
#include "paging/snpp_carrier.h"
#include "paging/tap_tcp_carrier.h"
#include "paging/wctp_carrier.h"

CarrierMade makeCarrier(const Carrier& config)
{
    switch (config.address.kind) {
    case CarrierKind::modem: break;
    case CarrierKind::tap: return {makeTapTcpCarrier(config), {}};
    case CarrierKind::snpp: return {makeSnppCarrier(config), {}};
    case CarrierKind::wctpHttps:
    case CarrierKind::wctpHttp: return makeWctpCarrier(config);
    }
    return {nullptr, std::string("no carrier speaks ") + carrierKindName(config.address.kind) + " yet"};
}
