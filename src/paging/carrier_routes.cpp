#include "paging/carrier.h"
#include "paging/host_call.h"
#include "paging/tone_pages.h"

namespace {

CarrierRoutes routesAtStart()
{
    return {{
        {pagerAlpha, &tapModemCarrier()},
        {pagerNumeric, &modemDialCarrier()},
        {pagerTone, &modemDialCarrier()},
    }};
}

}  // namespace

CarrierRoutes carrierRoutes = routesAtStart();

PageCarrier* carrierFor(PagerType type)
{
    for (const CarrierRoute& route : carrierRoutes.routes)
        if (route.pagerType == type) return route.carrier;
    return nullptr;
}

void routePagerType(PagerType type, PageCarrier& carrier)
{
    for (CarrierRoute& route : carrierRoutes.routes) {
        if (route.pagerType == type) {
            route.carrier = &carrier;
            return;
        }
    }
    carrierRoutes.routes.push_back({type, &carrier});
}

void resetCarrierRoutes() { carrierRoutes = routesAtStart(); }
