// The routes of carriers.conf: which carriers a recipient's page takes, in
// order of preference. A route names a user, a pager number pattern, a group
// or the default, and its carriers after a colon:
//
//   route user Jane Q Doe: office modem
//   route pager 555*: encoder
//   route group On Call: encoder office
//   route default: office modem
//
// The most particular route that fits a recipient wins: its user's, then the
// first pager pattern that fits, then the first route of a group it belongs
// to, then the default; with none of them, the modem. Tone pagers go by the
// modem only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory.h"

struct Carrier;
struct CarriersConfig;
struct ConfigError;

enum class RouteKind { user, pager, group, fallback };

struct Route {
    RouteKind kind = RouteKind::fallback;
    std::string target;                 // the user's or group's name, or the pattern; empty for the default
    std::vector<std::string> carriers;  // their names, in order of preference
    int line = 0;
};

struct RouteParse {
    std::optional<Route> route;
    std::string error;  // what was expected, when route is empty
};

// One route line after its first word "route": "group NAME: CARRIER...".
RouteParse parseRouteLine(std::string_view rest, int line);

// The errors of routes that cannot be used: a carrier not declared, a second
// route for the same user, pattern or group, a second default.
void checkRoutes(const CarriersConfig& config, std::vector<ConfigError>& errors);

// What a route is chosen by.
struct RouteRecipient {
    std::string name;                 // the user's name (first, middle, last); empty for a pager number alone
    std::vector<std::string> groups;  // the names of the groups the user belongs to
    std::string pagerNumber;          // digits
    PagerType type = pagerAlpha;
};

struct RouteChoice {
    const Route* route = nullptr;          // null: no route fits, the modem
    std::vector<const Carrier*> carriers;  // never empty
};

// The carriers for one recipient in order of preference; the config must
// have come from a parse without errors.
RouteChoice chooseCarriers(const CarriersConfig& config, const RouteRecipient& recipient);

// Whether a pager number fits a pattern of digits and "*" (any run of digits).
bool pagerPatternFits(std::string_view pattern, std::string_view number);
