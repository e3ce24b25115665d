#include "paging/carrier.h"
#include "paging/host_call.h"
#include "paging/tone_pages.h"

PagingRecord paging;

std::vector<CarrierRoute> modemRoutes()
{
    return {
        {pagerAlpha, &tapModemCarrier()},
        {pagerNumeric, &modemDialCarrier()},
        {pagerTone, &modemDialCarrier()},
    };
}

PageCarrier* carrierFor(PagerType type)
{
    for (const CarrierRoute& route : paging.routes)
        if (route.pagerType == type) return route.carrier;
    return nullptr;
}

void routePagerType(PagerType type, PageCarrier& carrier)
{
    for (CarrierRoute& route : paging.routes) {
        if (route.pagerType == type) {
            route.carrier = &carrier;
            return;
        }
    }
    paging.routes.push_back({type, &carrier});
}
