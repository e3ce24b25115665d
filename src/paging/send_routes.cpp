#include "paging/send_routes.h"

#include <algorithm>
#include <optional>

#include "directory/groups.h"
#include "directory/name_lookup.h"
#include "paging/routes.h"

namespace {

bool sameUser(const DirectoryEntry& a, const DirectoryEntry& b)
{
    return fullNameOf(a) == fullNameOf(b) && std::string(a.pagerNumber) == b.pagerNumber;
}

// The member names a user, looked up as the group's Send looks it up.
bool memberIs(const GroupEntry& member, const DirectoryEntry& user)
{
    char first[20], middle[20], last[20];
    splitFullName(member.name, first, middle, last);
    const DirectoryEntry* const found = userNamed(first, middle, last);
    return found && sameUser(*found, user);
}

RouteRecipient routeRecipientOf(const DirectoryEntry& user)
{
    return {user.oneOff ? std::string() : fullNameOf(user), user.oneOff ? std::vector<std::string>() : groupsOf(user),
            user.pagerNumber, user.pagerType};
}

// The plan's carriers for a config: each carrier of the file made once, the
// modem's by pager type.
class PlanBuilder {
public:
    explicit PlanBuilder(RoutedSend& routedSend) : routed(routedSend) {}

    size_t indexOf(const Carrier& carrier, PagerType type)
    {
        if (carrier.address.kind == CarrierKind::modem) return modemIndex(type);
        for (size_t c = 0; c < fileCarriers.size(); ++c)
            if (fileCarriers[c] == &carrier) return c;
        fileCarriers.push_back(&carrier);
        CarrierMade made = makeFileCarrier(carrier);
        PlannedCarrier planned{made.carrier.get(), carrier.name, made.carrier ? "" : carrier.name + ": " + made.reason};
        if (made.carrier) routed.made.push_back(std::move(made.carrier));
        routed.plan.carriers.push_back(std::move(planned));
        return routed.plan.carriers.size() - 1;
    }

    // Carriers without the modem first, then the modem's in the order of
    // the pager-type routes: the routes' indexes follow the carriers.
    void putModemLast()
    {
        std::vector<size_t> newIndex(routed.plan.carriers.size());
        std::vector<PlannedCarrier> ordered;
        for (int modemPass = 0; modemPass < 2; ++modemPass)
            for (size_t c = 0; c < routed.plan.carriers.size(); ++c) {
                const bool modem = isModem(c);
                if (modem != (modemPass == 1)) continue;
                newIndex[c] = ordered.size();
                ordered.push_back(routed.plan.carriers[c]);
            }
        if (!ordered.empty()) sortModemByRoutes(ordered, newIndex);
        routed.plan.carriers = std::move(ordered);
        for (std::vector<size_t>& route : routed.plan.routes)
            for (size_t& c : route) c = newIndex[c];
    }

private:
    bool isModem(size_t c) const
    {
        return std::find(modemCarriers.begin(), modemCarriers.end(), c) != modemCarriers.end();
    }

    size_t modemIndex(PagerType type)
    {
        PageCarrier* carrier = carrierFor(type);
        for (size_t c : modemCarriers)
            if (routed.plan.carriers[c].carrier == carrier) return c;
        routed.plan.carriers.push_back({carrier, {}, carrier ? "" : "No carrier pages this pager type"});
        modemCarriers.push_back(routed.plan.carriers.size() - 1);
        return routed.plan.carriers.size() - 1;
    }

    // The modem's carriers stand in the order of the pager-type table (TAP before the dial).
    void sortModemByRoutes(std::vector<PlannedCarrier>& ordered, std::vector<size_t>& newIndex) const
    {
        const size_t firstModem = ordered.size() - modemCarriers.size();
        auto rank = [](const PageCarrier* carrier) {
            size_t at = 0;
            for (const CarrierRoute& route : paging.routes) {
                if (route.carrier == carrier) return at;
                ++at;
            }
            return at;
        };
        std::vector<size_t> byRank(modemCarriers);
        std::stable_sort(byRank.begin(), byRank.end(), [&](size_t a, size_t b) {
            return rank(routed.plan.carriers[a].carrier) < rank(routed.plan.carriers[b].carrier);
        });
        for (size_t k = 0; k < byRank.size(); ++k) {
            newIndex[byRank[k]] = firstModem + k;
            ordered[firstModem + k] = routed.plan.carriers[byRank[k]];
        }
    }

    RoutedSend& routed;
    std::vector<const Carrier*> fileCarriers;
    std::vector<size_t> modemCarriers;
};

}  // namespace

std::vector<std::string> groupsOf(const DirectoryEntry& user)
{
    std::vector<std::string> groups;
    for (const GroupEntry* group = userGroups.list; group; group = group->nextGroup) {
        if (group->deleted) continue;
        for (const GroupEntry* member = group->nextMember; member; member = member->nextMember)
            if (!member->deleted && memberIs(*member, user)) {
                groups.emplace_back(group->name);
                break;
            }
    }
    return groups;
}

std::vector<const Carrier*> routeCarriersOf(const DirectoryEntry& recipient, const SendRouting& routing)
{
    if (!routing.config) return {};
    if (!routing.via.empty()) {
        const Carrier* via = routing.config->find(routing.via);
        return via ? std::vector<const Carrier*>{via} : std::vector<const Carrier*>{};
    }
    return chooseCarriers(*routing.config, routeRecipientOf(recipient)).carriers;
}

namespace {

// The file's carriers that take the request, in order of preference.
std::vector<const Carrier*> fileRouteOf(const DirectoryEntry& recipient, const PageRequest& request,
                                        const SendRouting& routing)
{
    const Carrier* via = routing.via.empty() ? nullptr : routing.config->find(routing.via);
    if (!via) return routeCarriersOf(recipient, routing);
    // A tone page is the modem dialling the pager itself: no other carrier takes one.
    if (request.pagerType != pagerTone || via->address.kind == CarrierKind::modem) return {via};
    return {};
}

// The plan's index of a carrier it has, or nothing.
std::optional<size_t> plannedIndex(const DeliveryPlan& plan, const PageCarrier* modemCarrier, const std::string& name)
{
    for (size_t c = 0; c < plan.carriers.size(); ++c) {
        const PlannedCarrier& planned = plan.carriers[c];
        if (modemCarrier ? planned.name.empty() && planned.carrier == modemCarrier : planned.name == name) return c;
    }
    return std::nullopt;
}

}  // namespace

RoutedSend routeSend(const std::vector<const DirectoryEntry*>& recipients, const std::vector<PageRequest>& requests,
                     const SendRouting& routing)
{
    RoutedSend routed;
    if (!routing.config) {
        routed.plan = pagerTypePlan(requests);
        return routed;
    }
    PlanBuilder builder(routed);
    for (size_t i = 0; i < requests.size(); ++i) {
        std::vector<size_t> route;
        for (const Carrier* carrier : fileRouteOf(*recipients[i], requests[i], routing))
            route.push_back(builder.indexOf(*carrier, requests[i].pagerType));
        routed.plan.routes.push_back(std::move(route));
    }
    builder.putModemLast();
    return routed;
}

std::optional<std::vector<size_t>> routeInPlan(const DirectoryEntry& recipient, const PageRequest& request,
                                               const SendRouting& routing, const DeliveryPlan& plan)
{
    std::vector<size_t> route;
    if (!routing.config) {
        const PageCarrier* carrier = carrierFor(request.pagerType);
        if (!carrier) return route;
        const std::optional<size_t> c = plannedIndex(plan, carrier, {});
        if (!c) return std::nullopt;
        route.push_back(*c);
        return route;
    }
    for (const Carrier* carrier : fileRouteOf(recipient, request, routing)) {
        const bool modem = carrier->address.kind == CarrierKind::modem;
        if (modem && !carrierFor(request.pagerType)) return std::nullopt;
        const std::optional<size_t> c =
            plannedIndex(plan, modem ? carrierFor(request.pagerType) : nullptr, carrier->name);
        if (!c) return std::nullopt;
        route.push_back(*c);
    }
    return route;
}

void setCarrierMaker(CarrierMaker maker) { paging.carrierMaker = std::move(maker); }

CarrierMade makeFileCarrier(const Carrier& config)
{
    const CarrierMaker& maker = paging.carrierMaker;
    return maker ? maker(config) : makeCarrier(config);
}

std::string carrierAddressText(const CarrierAddress& address)
{
    if (address.kind == CarrierKind::modem) return carrierKindName(address.kind);
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(carrierKindName(address.kind)) + "://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
           std::to_string(address.port) + address.path;
}
