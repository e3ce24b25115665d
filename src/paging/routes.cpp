#include "paging/routes.h"

#include "common/text.h"
#include "paging/carriers_file.h"

namespace {

constexpr const char* routeForms =
    "route user NAME: CARRIER..., route pager PATTERN: CARRIER..., route group NAME: CARRIER... or "
    "route default: CARRIER...";

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The words of a text cut at blanks (and commas where `commas`), in upper case.
std::vector<std::string> upperWords(std::string_view text, bool commas)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || (commas && c == ',')) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += upcaseChar(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// A name with its blanks collapsed to one between words, as written.
std::string collapsedName(std::string_view text)
{
    std::string name;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !name.empty();
            continue;
        }
        if (blank) name += ' ';
        blank = false;
        name += c;
    }
    return name;
}

const char* kindWord(RouteKind kind)
{
    switch (kind) {
    case RouteKind::user: return "user";
    case RouteKind::pager: return "pager";
    case RouteKind::group: return "group";
    case RouteKind::fallback: return "default";
    }
    return "default";
}

std::optional<RouteKind> kindOf(const std::string& upper)
{
    for (RouteKind kind : {RouteKind::user, RouteKind::pager, RouteKind::group, RouteKind::fallback})
        if (sameTextIgnoringCase(upper.c_str(), kindWord(kind))) return kind;
    return std::nullopt;
}

// The target of a route after its kind word; the error text when it does not fit the kind.
std::string readTarget(RouteKind kind, std::string_view text, Route& route)
{
    route.target = collapsedName(text);
    if (kind == RouteKind::fallback) return route.target.empty() ? "" : "expected ':' right after 'route default'";
    if (route.target.empty())
        return std::string("expected a ") + (kind == RouteKind::pager ? "PATTERN" : "NAME") + " after 'route " +
               kindWord(kind) + "'";
    if (kind != RouteKind::pager) return "";
    for (char c : route.target)
        if (!isDigit(c) && c != '*')
            return "expected a pager number pattern of digits and '*' (555*), found '" + route.target + "'";
    return "";
}

std::string readCarrierNames(std::string_view text, Route& route)
{
    std::string name;
    auto take = [&]() -> std::string {
        if (name.empty()) return "";
        if (!isCarrierName(name)) return "expected carrier names after ':', found '" + name + "'";
        for (const std::string& earlier : route.carriers)
            if (sameTextIgnoringCase(earlier.c_str(), name.c_str())) return "the carrier '" + name + "' is named twice";
        route.carriers.push_back(std::move(name));
        name.clear();
        return "";
    };
    for (char c : text) {
        if (!isSeparator(c)) {
            name += c;
            continue;
        }
        if (std::string error = take(); !error.empty()) return error;
    }
    if (std::string error = take(); !error.empty()) return error;
    return route.carriers.empty() ? "expected the names of one or more carriers after ':'" : "";
}

bool sameTarget(const Route& a, const Route& b)
{
    return a.kind == b.kind && upperWords(a.target, false) == upperWords(b.target, false);
}

// A route's user name fits the user's when their words are the same, case
// ignored; a route of two words fits a user with a middle name by the first
// and last.
bool userFits(const std::string& target, const std::string& name)
{
    const std::vector<std::string> wanted = upperWords(target, false);
    const std::vector<std::string> words = upperWords(name, false);
    if (wanted.empty()) return false;
    if (wanted == words) return true;
    return wanted.size() == 2 && words.size() == 3 && wanted[0] == words[0] && wanted[1] == words[2];
}

bool groupFits(const std::string& target, const std::vector<std::string>& groups)
{
    const std::vector<std::string> wanted = upperWords(target, false);
    for (const std::string& group : groups)
        if (upperWords(group, false) == wanted) return true;
    return false;
}

bool routeFits(const Route& route, const RouteRecipient& recipient)
{
    switch (route.kind) {
    case RouteKind::user: return userFits(route.target, recipient.name);
    case RouteKind::pager: return pagerPatternFits(route.target, recipient.pagerNumber);
    case RouteKind::group: return groupFits(route.target, recipient.groups);
    case RouteKind::fallback: return true;
    }
    return false;
}

}  // namespace

RouteParse parseRouteLine(std::string_view rest, int line)
{
    RouteParse parse;
    const size_t colon = rest.rfind(':');
    const std::vector<std::string> head = upperWords(rest.substr(0, colon), false);
    const std::optional<RouteKind> kind = head.empty() ? std::nullopt : kindOf(head[0]);
    if (!kind) {
        parse.error = std::string("expected ") + routeForms;
        return parse;
    }
    if (colon == std::string_view::npos) {
        parse.error = std::string("expected ':' and the carriers in 'route ") + kindWord(*kind) + "'";
        return parse;
    }
    Route route{*kind, "", {}, line};
    const std::string_view afterKind = rest.substr(0, colon);
    const size_t kindAt = afterKind.find_first_not_of(" \t");
    parse.error = readTarget(*kind, afterKind.substr(kindAt + head[0].size()), route);
    if (parse.error.empty()) parse.error = readCarrierNames(rest.substr(colon + 1), route);
    if (parse.error.empty()) parse.route = std::move(route);
    return parse;
}

void checkRoutes(const CarriersConfig& config, std::vector<ConfigError>& errors)
{
    for (size_t i = 0; i < config.routes.size(); ++i) {
        const Route& route = config.routes[i];
        for (size_t j = 0; j < i; ++j) {
            if (!sameTarget(config.routes[j], route)) continue;
            const std::string what =
                route.kind == RouteKind::fallback
                    ? std::string("a default route")
                    : std::string("a route for ") + kindWord(route.kind) + " '" + route.target + "'";
            errors.push_back({route.line, what + " is given already on line " + std::to_string(config.routes[j].line)});
            break;
        }
        for (const std::string& name : route.carriers)
            if (!config.find(name))
                errors.push_back({route.line, "expected a carrier declared in this file, found '" + name + "'"});
    }
}

RouteChoice chooseCarriers(const CarriersConfig& config, const RouteRecipient& recipient)
{
    RouteChoice choice;
    for (RouteKind kind : {RouteKind::user, RouteKind::pager, RouteKind::group, RouteKind::fallback}) {
        for (const Route& route : config.routes)
            if (route.kind == kind && routeFits(route, recipient)) {
                choice.route = &route;
                break;
            }
        if (choice.route) break;
    }
    if (choice.route)
        for (const std::string& name : choice.route->carriers) {
            const Carrier* carrier = config.find(name);
            // A tone page is the modem dialling the pager itself.
            if (carrier && (recipient.type != pagerTone || carrier->address.kind == CarrierKind::modem))
                choice.carriers.push_back(carrier);
        }
    if (choice.carriers.empty()) choice.carriers.push_back(config.find(modemCarrierName));
    return choice;
}

bool pagerPatternFits(std::string_view pattern, std::string_view number)
{
    // The classic walk with one back-track point: the last "*" seen.
    size_t p = 0, n = 0;
    size_t starAt = std::string_view::npos, starMatched = 0;
    while (n < number.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starMatched = n;
        } else if (p < pattern.size() && pattern[p] == number[n]) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++starMatched;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
