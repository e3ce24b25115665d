// The one road for every page: the dispatcher takes a batch of requests,
// groups them by carrier, opens each carrier's session once, delivers its
// pages and ends it. A session that cannot begin, or that ends under way (the
// host hung up), carries no more pages: the rest fail with its reason.
#pragma once

#include <cstddef>
#include <vector>

#include "paging/carrier.h"
#include "paging/page_request.h"

// Told what becomes of each request as soon as it is known.
class DeliveryObserver {
public:
    // The request's page is under way: its session begins, or it is being sent.
    virtual void underWay(size_t index) = 0;
    virtual void delivered(size_t index, const PageOutcome& outcome) = 0;

protected:
    DeliveryObserver() = default;
    DeliveryObserver(const DeliveryObserver&) = default;
    DeliveryObserver& operator=(const DeliveryObserver&) = default;
    ~DeliveryObserver() = default;
};

// Delivers the requests: the carriers in the order of the routes, each
// carrier's pages route by route and, within a route, in the requests'
// order; a request whose pager type has no route fails last. The outcomes
// stand in the requests' order.
std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, DeliveryContext& context,
                                      DeliveryObserver& observer);
