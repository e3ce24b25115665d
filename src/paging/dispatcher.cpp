#include "paging/dispatcher.h"

#include <algorithm>
#include <memory>

namespace {

// The carriers of the routes, each once, in the order of their first route.
std::vector<PageCarrier*> carriersInRouteOrder()
{
    std::vector<PageCarrier*> carriers;
    for (const CarrierRoute& route : paging.routes)
        if (std::find(carriers.begin(), carriers.end(), route.carrier) == carriers.end())
            carriers.push_back(route.carrier);
    return carriers;
}

// The requests in the order a session takes them: route by route of the
// pager-type table, then those of a type no route names, each in batch order.
std::vector<size_t> deliveryOrder(const std::vector<PageRequest>& requests)
{
    std::vector<size_t> order;
    std::vector<bool> placed(requests.size(), false);
    for (const CarrierRoute& route : paging.routes)
        for (size_t i = 0; i < requests.size(); ++i)
            if (!placed[i] && requests[i].pagerType == route.pagerType) {
                order.push_back(i);
                placed[i] = true;
            }
    for (size_t i = 0; i < requests.size(); ++i)
        if (!placed[i]) order.push_back(i);
    return order;
}

PageOutcome notCarried(const std::string& reason) { return {PageResult::failed, reason, {}}; }

bool fallsBack(const PageOutcome& outcome) { return outcome.result == PageResult::failed && !outcome.permanent; }

// The events of a named carrier's sessions, with its name on a page sent.
class NamedCarrierProgress final : public ProgressSink {
public:
    NamedCarrierProgress(ProgressSink& wrapped, std::string carrierName) : inner(wrapped), name(std::move(carrierName))
    {}
    void report(const Progress& progress) override
    {
        Progress named = progress;
        if (progress.kind == ProgressKind::sent) named.carrier = name;
        inner.report(named);
    }

private:
    ProgressSink& inner;
    std::string name;
};

// One carrier's part of a delivery: its session, begun when first needed.
struct CarrierSlot {
    std::unique_ptr<NamedCarrierProgress> progress;
    std::unique_ptr<DeliveryContext> context;  // a named carrier's own, with its progress
    std::unique_ptr<CarrierSession> session;
    bool open = false;
    std::string deadReason;  // set once it can carry no more pages in this delivery
    bool dead = false;
};

class Delivery {
public:
    Delivery(const std::vector<PageRequest>& pageRequests, const DeliveryPlan& deliveryPlan,
             DeliveryContext& deliveryContext, DeliveryObserver& deliveryObserver, Latecomers* joining)
        : requests(pageRequests), routes(deliveryPlan.routes), plan(deliveryPlan), context(deliveryContext),
          observer(deliveryObserver), latecomers(joining), outcomes(pageRequests.size()),
          settled(pageRequests.size(), false), position(pageRequests.size(), 0), order(deliveryOrder(pageRequests)),
          slots(deliveryPlan.carriers.size())
    {
        for (size_t c = 0; c < deliveryPlan.carriers.size(); ++c)
            if (!deliveryPlan.carriers[c].carrier) kill(c, deliveryPlan.carriers[c].unavailable);
    }

    std::vector<PageOutcome> run()
    {
        // A break unwinds through here and leaves the sessions to its own
        // work on the modem: they are dropped without their end.
        for (size_t c = nextCarrier(); c != none; c = nextCarrier()) {
            for (size_t i = nextFor(c); i != none; i = nextFor(c)) {
                if (!sessionFor(c, i))
                    fallBack(i, notCarried(slots[c].deadReason));
                else
                    deliverBy(c, nextFor(c));  // latecomers joined as the session began
            }
            endUnneededSessions();
        }
        endAll();
        // The requests that no route takes, last.
        for (size_t i = 0; i < requests.size(); ++i)
            if (!settled[i]) settle(i, notCarried("No carrier pages this pager type"));
        return std::move(outcomes);
    }

private:
    static constexpr size_t none = SIZE_MAX;

    size_t current(size_t i) const { return routes[i][position[i]]; }
    bool waiting(size_t i) const { return !settled[i] && !routes[i].empty(); }

    // The first carrier, in the plan's order, that a page waits for.
    size_t nextCarrier() const
    {
        size_t next = none;
        for (size_t i = 0; i < requests.size(); ++i)
            if (waiting(i)) next = std::min(next, current(i));
        return next;
    }

    // The carrier's next page: the first urgent one, else the first in order.
    size_t nextFor(size_t c) const
    {
        size_t next = none;
        for (size_t i : order)
            if (waiting(i) && current(i) == c) {
                if (requests[i].urgent) return i;
                if (next == none) next = i;
            }
        return next;
    }

    void deliverBy(size_t c, size_t i)
    {
        observer.underWay(i);
        PageOutcome outcome = slots[c].session->deliver(requests[i]);
        const SessionState state = slots[c].session->state();
        if (!state.open) kill(c, state.reason);
        if (fallsBack(outcome))
            fallBack(i, std::move(outcome));
        else
            settle(i, std::move(outcome));
        takeLatecomers();
    }

    // The carrier's session, begun for the request when it is the first to need it.
    bool sessionFor(size_t c, size_t i)
    {
        CarrierSlot& slot = slots[c];
        if (slot.dead) return false;
        if (slot.open) return true;
        PageCarrier& carrier = *plan.carriers[c].carrier;
        // Two carriers of the modem share the line: one call at a time.
        if (carrier.usesModem())
            for (size_t other = 0; other < slots.size(); ++other)
                if (other != c && slots[other].open && plan.carriers[other].carrier->usesModem()) end(other);
        slot.session = carrier.openSession(contextFor(c));
        observer.underWay(i);
        const SessionState state = slot.session->begin();
        slot.open = true;
        if (!state.open) kill(c, state.reason);
        takeLatecomers();
        return state.open;
    }

    bool takesPages(size_t c) const { return c < slots.size() && slots[c].open && !slots[c].dead; }

    // The pages handed in while the delivery runs join it, behind those in hand.
    void takeLatecomers()
    {
        if (!latecomers) return;
        for (JoiningRequest& joining : latecomers->join([this](size_t c) { return takesPages(c); })) {
            order.push_back(requests.size());
            requests.push_back(std::move(joining.request));
            routes.push_back(std::move(joining.route));
            outcomes.emplace_back();
            settled.push_back(false);
            position.push_back(0);
        }
    }

    DeliveryContext& contextFor(size_t c)
    {
        const std::string& name = plan.carriers[c].name;
        if (name.empty()) return context;
        CarrierSlot& slot = slots[c];
        slot.progress = std::make_unique<NamedCarrierProgress>(context.progress, name);
        slot.context = std::make_unique<DeliveryContext>(DeliveryContext{*slot.progress, context.modemReady});
        return *slot.context;
    }

    void kill(size_t c, const std::string& reason)
    {
        slots[c].dead = true;
        slots[c].deadReason = reason;
    }

    // On to the next carrier of the request's route; the last failure stands
    // when there is none.
    void fallBack(size_t i, PageOutcome failure)
    {
        if (++position[i] < routes[i].size()) return;
        settle(i, std::move(failure));
    }

    void settle(size_t i, PageOutcome outcome)
    {
        outcomes[i] = std::move(outcome);
        settled[i] = true;
        observer.delivered(i, outcomes[i]);
    }

    bool stillNeeded(size_t c) const
    {
        for (size_t i = 0; i < requests.size(); ++i)
            if (waiting(i) && std::find(routes[i].begin() + static_cast<std::ptrdiff_t>(position[i]), routes[i].end(),
                                        c) != routes[i].end())
                return true;
        return false;
    }

    // A session that no page waits for any more is ended at once: the modem
    // hangs up before the next carrier's pages go.
    void endUnneededSessions()
    {
        for (size_t c = 0; c < slots.size(); ++c)
            if (slots[c].open && (slots[c].dead || !stillNeeded(c))) end(c);
    }

    // Marked closed before it ends: what comes while it hangs up waits for a new session.
    void end(size_t c)
    {
        CarrierSlot& slot = slots[c];
        slot.open = false;
        const std::unique_ptr<CarrierSession> session = std::move(slot.session);
        if (slot.context) context.modemReady = context.modemReady || slot.context->modemReady;
        session->end();
    }

    void endAll()
    {
        for (size_t c = 0; c < slots.size(); ++c)
            if (slots[c].open) end(c);
    }

    std::vector<PageRequest> requests;
    std::vector<std::vector<size_t>> routes;
    const DeliveryPlan& plan;
    DeliveryContext& context;
    DeliveryObserver& observer;
    Latecomers* latecomers;
    std::vector<PageOutcome> outcomes;
    std::vector<bool> settled;
    std::vector<size_t> position;  // each request's place in its route
    std::vector<size_t> order;     // the order a session takes its pages in
    std::vector<CarrierSlot> slots;
};

}  // namespace

bool DeliveryPlan::mayUseModem() const
{
    for (const std::vector<size_t>& route : routes) {
        if (route.empty()) return true;
        for (size_t c : route)
            if (carriers[c].carrier && carriers[c].carrier->usesModem()) return true;
    }
    return false;
}

bool DeliveryPlan::firstUsesModem() const
{
    for (const std::vector<size_t>& route : routes) {
        if (route.empty()) return true;
        const PageCarrier* first = carriers[route.front()].carrier;
        if (first && first->usesModem()) return true;
    }
    return false;
}

DeliveryPlan pagerTypePlan(const std::vector<PageRequest>& requests)
{
    DeliveryPlan plan;
    const std::vector<PageCarrier*> carriers = carriersInRouteOrder();
    for (PageCarrier* carrier : carriers) plan.carriers.push_back({carrier, {}, {}});
    for (const PageRequest& request : requests) {
        const PageCarrier* carrier = carrierFor(request.pagerType);
        std::vector<size_t> route;
        if (carrier)
            route.push_back(
                static_cast<size_t>(std::find(carriers.begin(), carriers.end(), carrier) - carriers.begin()));
        plan.routes.push_back(std::move(route));
    }
    return plan;
}

std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, const DeliveryPlan& plan,
                                      DeliveryContext& context, DeliveryObserver& observer, Latecomers* latecomers)
{
    return Delivery(requests, plan, context, observer, latecomers).run();
}

std::vector<PageOutcome> deliverPages(const std::vector<PageRequest>& requests, DeliveryContext& context,
                                      DeliveryObserver& observer)
{
    return deliverPages(requests, pagerTypePlan(requests), context, observer);
}
