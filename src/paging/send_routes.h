// The carriers of one Send: without carriers.conf, the routes by pager type
// as ever; with it, each recipient's route from the file, the carriers it
// names made for this Send alone (a carrier that cannot be made fails its
// pages, which fall back), and the modem's two carriers by pager type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "paging/carrier_factory.h"
#include "paging/carriers_file.h"
#include "paging/dispatcher.h"

// What the front end read of carriers.conf for a Send: nothing (no file,
// the routes by pager type), or a config without errors.
struct SendRouting {
    const CarriersConfig* config = nullptr;
    std::string via;  // when not empty: every page by this carrier of the config alone
};

// The carriers made for one Send and its plan; they live as long as it.
struct RoutedSend {
    DeliveryPlan plan;
    std::vector<std::unique_ptr<PageCarrier>> made;
};

// The plan for the requests, one for each recipient (the entry or its copy).
RoutedSend routeSend(const std::vector<const DirectoryEntry*>& recipients, const std::vector<PageRequest>& requests,
                     const SendRouting& routing);

// The route of a request that joins a Send under way, in the carriers of
// its plan; nothing when the plan lacks one of them (a new Send makes it).
std::optional<std::vector<size_t>> routeInPlan(const DirectoryEntry& recipient, const PageRequest& request,
                                               const SendRouting& routing, const DeliveryPlan& plan);

// The file's carriers on the recipient's route, in order of preference;
// empty without carriers.conf.
std::vector<const Carrier*> routeCarriersOf(const DirectoryEntry& recipient, const SendRouting& routing);

// The names of the live groups that have the user as a member.
std::vector<std::string> groupsOf(const DirectoryEntry& user);

// The carrier that a line of the file stands for: the modem's own for the
// pager type, else one made by makeCarrier (tests put their own maker in place).
void setCarrierMaker(CarrierMaker maker);  // an empty maker puts makeCarrier back
// A carrier of the file other than the modem, made by the maker in place.
CarrierMade makeFileCarrier(const Carrier& config);

// "snpp://host:444", "tap://[::1]:64250", "modem": the address as the file gives it.
std::string carrierAddressText(const CarrierAddress& address);
