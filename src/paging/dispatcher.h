// The one road for every page: the dispatcher takes a batch of requests and
// each request's route (its carriers in order of preference), opens each
// carrier's session once when it is first needed, delivers and ends the
// sessions. A page that fails for a technical reason (not a refusal, not a
// permanent failure) goes by the next carrier of its route within the same
// delivery; a session that cannot begin, or that ends under way (the host
// hung up), carries no more pages: they go to their next carrier, or fail
// with its reason when their route has none. Pages handed in while a
// delivery runs (Latecomers) join it between pages, behind the pages in
// hand.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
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

// One carrier of a delivery.
struct PlannedCarrier {
    PageCarrier* carrier = nullptr;  // null: it cannot be had, for `unavailable`
    // The name the status line gives it ("Page Sent to Ann Lee by office");
    // empty for the modem, which is named nowhere.
    std::string name;
    std::string unavailable;
};

struct DeliveryPlan {
    // Each carrier once, in the order their sessions go: carriers without
    // the modem first, then TAP over the modem, then the modem's dial.
    std::vector<PlannedCarrier> carriers;
    // For each request, indexes into carriers in order of preference; an
    // empty route fails with "No carrier pages this pager type".
    std::vector<std::vector<size_t>> routes;

    // Some route may take a page through the modem (or no carrier takes it).
    bool mayUseModem() const;
    // Some request's first carrier is the modem's (or no carrier takes it).
    bool firstUsesModem() const;
};

// A request that joins a delivery under way, with its route in the plan's carriers.
struct JoiningRequest {
    PageRequest request;
    std::vector<size_t> route;
};

// Asked between pages, and once a session has begun, for requests that join
// the delivery: they take the indexes after those of the requests handed in
// (and of the ones that joined before), in the order given. `takesPages`
// tells whether a carrier of the plan has a session open that takes pages:
// one that failed, or that is ending, does not, and a request that waits for
// a new session is better left for the next delivery.
class Latecomers {
public:
    virtual std::vector<JoiningRequest> join(const std::function<bool(size_t carrier)>& takesPages) = 0;

protected:
    Latecomers() = default;
    Latecomers(const Latecomers&) = default;
    Latecomers& operator=(const Latecomers&) = default;
    ~Latecomers() = default;
};

// The plan of the routes by pager type (paging.routes): one carrier for
// each request, as without carriers.conf.
DeliveryPlan pagerTypePlan(const std::vector<PageRequest>& requests);

// Delivers the requests by the plan: the carriers in its order, each
// carrier's pages in the order of the pager-type routes (Alpha, Numeric,
// Tone) and, within a type, in the requests' order, latecomers last; an
// urgent request goes before the others of its carrier not yet sent. The
// outcomes stand in the requests' order, the latecomers' after them.
std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, const DeliveryPlan& plan,
                                      DeliveryContext& context, DeliveryObserver& observer,
                                      Latecomers* latecomers = nullptr);

// As above, by pagerTypePlan.
std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, DeliveryContext& context,
                                      DeliveryObserver& observer);
