#include "paging/dispatcher.h"

#include <algorithm>

namespace {

// The carriers of the routes, each once, in the order of their first route.
std::vector<PageCarrier*> carriersInRouteOrder()
{
    std::vector<PageCarrier*> carriers;
    for (const CarrierRoute& route : carrierRoutes.routes)
        if (std::find(carriers.begin(), carriers.end(), route.carrier) == carriers.end())
            carriers.push_back(route.carrier);
    return carriers;
}

// The requests the carrier takes, route by route.
std::vector<size_t> requestsFor(const PageCarrier* carrier, const std::vector<PageRequest>& requests)
{
    std::vector<size_t> taken;
    for (const CarrierRoute& route : carrierRoutes.routes) {
        if (route.carrier != carrier) continue;
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].pagerType == route.pagerType) taken.push_back(i);
    }
    return taken;
}

PageOutcome notCarried(const SessionState& state) { return {PageResult::failed, state.reason, {}}; }

class Delivery {
public:
    Delivery(const std::vector<PageRequest>& requests, DeliveryContext& context, DeliveryObserver& observer)
        : requests(requests), context(context), observer(observer), outcomes(requests.size()),
          settled(requests.size(), false)
    {
    }

    // One session of the carrier for all of its requests.
    void byCarrier(PageCarrier& carrier, const std::vector<size_t>& taken)
    {
        const std::unique_ptr<CarrierSession> session = carrier.openSession(context);
        observer.underWay(taken.front());
        SessionState state = session->begin();
        for (size_t i : taken) {
            if (state.open) {
                observer.underWay(i);
                settle(i, session->deliver(requests[i]));
                state = session->state();
            } else {
                settle(i, notCarried(state));
            }
        }
        session->end();
    }

    // The requests that no route takes, last.
    std::vector<PageOutcome> finish()
    {
        for (size_t i = 0; i < requests.size(); ++i)
            if (!settled[i]) settle(i, {PageResult::failed, "No carrier pages this pager type", {}});
        return std::move(outcomes);
    }

private:
    void settle(size_t i, PageOutcome outcome)
    {
        outcomes[i] = std::move(outcome);
        settled[i] = true;
        observer.delivered(i, outcomes[i]);
    }

    const std::vector<PageRequest>& requests;
    DeliveryContext& context;
    DeliveryObserver& observer;
    std::vector<PageOutcome> outcomes;
    std::vector<bool> settled;
};

}  // namespace

std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, DeliveryContext& context,
                                      DeliveryObserver& observer)
{
    Delivery delivery(requests, context, observer);
    for (PageCarrier* carrier : carriersInRouteOrder()) {
        const std::vector<size_t> taken = requestsFor(carrier, requests);
        if (!taken.empty()) delivery.byCarrier(*carrier, taken);
    }
    return delivery.finish();
}
