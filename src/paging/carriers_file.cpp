#include "paging/carriers_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/text.h"
#include "platform/file_permissions.h"
#include "platform/files.h"

namespace {

constexpr const char* addressForms =
    "an address: modem, tap://HOST:PORT, snpp://HOST[:PORT], wctp+https://HOST[:PORT]/PATH or "
    "wctp+http://HOST[:PORT]/PATH";
constexpr size_t maxCarrierNameLength = 32;
constexpr int maxPageLength = 9999;
constexpr size_t maxTapPasswordLength = 6;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upcaseChar(a[i]) != upcaseChar(b[i])) return false;
    return true;
}

std::vector<std::string_view> splitAtBlanks(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !isBlank(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::optional<int> parseNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

struct SchemeInfo {
    const char* prefix;
    CarrierKind kind;
    uint16_t defaultPort;  // 0: the address must give one
    bool hasPath;
};

constexpr SchemeInfo schemes[] = {
    {"tap://", CarrierKind::tap, 0, false},
    {"snpp://", CarrierKind::snpp, 444, false},
    {"wctp+https://", CarrierKind::wctpHttps, 443, true},
    {"wctp+http://", CarrierKind::wctpHttp, 80, true},
};

std::string addressForm(const SchemeInfo& scheme)
{
    std::string form = std::string(scheme.prefix) + (scheme.defaultPort ? "HOST[:PORT]" : "HOST:PORT");
    return scheme.hasPath ? form + "/PATH" : form;
}

bool isHostNameChar(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; }

bool isIpv6Char(char c) { return isDigit(c) || (upcaseChar(c) >= 'A' && upcaseChar(c) <= 'F') || c == ':' || c == '.'; }

// "[IPv6]" or "[IPv6]:PORT" into host and port; the error text when it does
// not read.
std::string splitBracketedAuthority(std::string_view authority, const std::string& form, std::string_view& host,
                                    std::optional<std::string_view>& port)
{
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return "expected ']' after the IPv6 address in " + form;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return "expected :PORT after the IPv6 address in " + form;
    if (!after.empty()) port = after.substr(1);
    for (char c : host)
        if (!isIpv6Char(c)) return "expected an IPv6 address in brackets, found " + quoted(host);
    return "";
}

// "HOST" or "HOST:PORT" into host and port; the error text when it does not
// read.
std::string splitPlainAuthority(std::string_view authority, const std::string& form, std::string_view& host,
                                std::optional<std::string_view>& port)
{
    host = authority;
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        if (authority.find(':', colon + 1) != std::string_view::npos)
            return "expected an IPv6 address in brackets ([::1]) in " + form;
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    for (char c : host)
        if (!isHostNameChar(c)) return "expected a host name or address in " + form + ", found " + quoted(host);
    return "";
}

// HOST[:PORT] into the address; the error text when it does not read.
std::string parseAuthority(std::string_view authority, const SchemeInfo& scheme, CarrierAddress& address)
{
    const std::string form = addressForm(scheme);
    if (authority.find('@') != std::string_view::npos)
        return "expected " + form + " without a login in it (give login= as an option)";
    std::string_view host;
    std::optional<std::string_view> port;
    const bool bracketed = !authority.empty() && authority[0] == '[';
    std::string error = bracketed ? splitBracketedAuthority(authority, form, host, port)
                                  : splitPlainAuthority(authority, form, host, port);
    if (!error.empty()) return error;
    if (host.empty()) return "expected a host in " + form;
    address.host = std::string(host);
    if (!port) {
        if (!scheme.defaultPort) return "expected a port in " + form;
        address.port = scheme.defaultPort;
        return "";
    }
    const auto number = parseNumber(*port, 1, 65535);
    if (!number) return "expected a port from 1 to 65535 in " + form + ", found " + quoted(*port);
    address.port = static_cast<uint16_t>(*number);
    return "";
}

// One option's value into the options; the error text when it does not read.
using OptionReader = std::string (*)(std::string_view value, CarrierOptions& options);

struct KnownOption {
    const char* key;
    const char* form;  // as the error names it
    OptionReader read;
};

std::string readSnppLogin(std::string_view value, CarrierOptions& options)
{
    const size_t colon = value.find(':');
    const std::string_view id = value.substr(0, colon);
    if (id.empty()) return "login= expects ID:PASSWORD";
    CarrierLogin login{std::string(id), Secret{}};
    if (colon != std::string_view::npos) login.password = Secret(std::string(value.substr(colon + 1)));
    options.login = std::move(login);
    return "";
}

std::string readMaxLength(std::string_view value, CarrierOptions& options)
{
    options.maxLength = parseNumber(value, 1, maxPageLength);
    return options.maxLength ? "" : "maxlen= expects a number of characters from 1 to 9999";
}

std::string readTapLogin(std::string_view value, CarrierOptions& options)
{
    if (value != "implied") return "login= takes only 'implied' on a tap carrier";
    options.impliedLogon = true;
    return "";
}

std::string readTapPassword(std::string_view value, CarrierOptions& options)
{
    bool alphanumeric = value.size() <= maxTapPasswordLength;
    for (char c : value) alphanumeric = alphanumeric && (isLetter(c) || isDigit(c));
    if (!alphanumeric) return "password= expects up to six letters and digits (the TAP logon's password)";
    options.tapPassword = Secret(std::string(value));
    return "";
}

std::string readSender(std::string_view value, CarrierOptions& options)
{
    options.sender = std::string(value);
    return "";
}

std::string readSecurityCode(std::string_view value, CarrierOptions& options)
{
    options.securityCode = Secret(std::string(value));
    return "";
}

std::string readWctpVersion(std::string_view value, CarrierOptions& options)
{
    if (value != "1.1" && value != "1.3") return "version= expects 1.1 or 1.3";
    options.wctpVersion = std::string(value);
    return "";
}

std::string readCaFile(std::string_view value, CarrierOptions& options)
{
    options.caFile = std::string(value);
    return "";
}

// Switching verification off is accepted only when it is spelled out.
std::string readInsecure(std::string_view value, CarrierOptions& options)
{
    if (value != "yes") return "insecure= is accepted only as insecure=yes";
    options.insecure = true;
    return "";
}

constexpr KnownOption snppOptions[] = {
    {"login", "login=ID:PASSWORD", readSnppLogin},
    {"maxlen", "maxlen=N", readMaxLength},
};
constexpr KnownOption tapOptions[] = {
    {"login", "login=implied", readTapLogin},
    {"password", "password=", readTapPassword},
};
constexpr KnownOption wctpHttpsOptions[] = {
    {"sender", "sender=", readSender},
    {"code", "code=", readSecurityCode},
    {"version", "version=1.1|1.3", readWctpVersion},
    {"ca", "ca=FILE", readCaFile},
    {"insecure", "insecure=yes", readInsecure},
};
constexpr KnownOption wctpHttpOptions[] = {
    {"sender", "sender=", readSender},
    {"code", "code=", readSecurityCode},
    {"version", "version=1.1|1.3", readWctpVersion},
};

struct OptionTable {
    const KnownOption* begin;
    const KnownOption* end;
};

OptionTable optionsOf(CarrierKind kind)
{
    switch (kind) {
    case CarrierKind::snpp: return {std::begin(snppOptions), std::end(snppOptions)};
    case CarrierKind::tap: return {std::begin(tapOptions), std::end(tapOptions)};
    case CarrierKind::wctpHttps: return {std::begin(wctpHttpsOptions), std::end(wctpHttpsOptions)};
    case CarrierKind::wctpHttp: return {std::begin(wctpHttpOptions), std::end(wctpHttpOptions)};
    case CarrierKind::modem: break;
    }
    return {nullptr, nullptr};
}

std::string unknownOption(std::string_view key, CarrierKind kind)
{
    const OptionTable table = optionsOf(kind);
    std::string text = "option " + quoted(key) + " is not known for a " + carrierKindName(kind) + " carrier";
    if (table.begin == table.end) return text + " (it takes no options)";
    text += " (known:";
    for (const KnownOption* option = table.begin; option != table.end; ++option)
        text += std::string(option == table.begin ? " " : ", ") + option->form;
    return text + ")";
}

// KEY=VALUE into the options; the error text when it does not read.
std::string readOption(std::string_view word, CarrierKind kind, std::vector<std::string>& seen, CarrierOptions& options)
{
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0) return "expected an option KEY=VALUE, found " + quoted(word);
    const std::string_view key = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    const OptionTable table = optionsOf(kind);
    for (const KnownOption* option = table.begin; option != table.end; ++option) {
        if (key != option->key) continue;
        for (const std::string& earlier : seen)
            if (earlier == key) return "option " + quoted(key) + " is given twice";
        seen.emplace_back(key);
        if (value.empty()) return "expected a value after " + std::string(key) + "= (" + option->form + ")";
        return option->read(value, options);
    }
    return unknownOption(key, kind);
}

// NAME ADDRESS [KEY=VALUE]... into the config; the error text when it does not read.
std::string readCarrierLine(const std::vector<std::string_view>& words, int line, CarriersConfig& config)
{
    const std::string_view name = words[0];
    if (!isCarrierName(name))
        return "expected a carrier's name (letters, digits, '-', '_' and '.', at most 32) or 'route', found " +
               quoted(name);
    if (words.size() < 2) return "expected " + std::string(addressForms) + " after the name " + quoted(name);
    AddressParse address = parseCarrierAddress(words[1]);
    if (!address.address) return address.error;
    if (sameWord(name, modemCarrierName) && address.address->kind != CarrierKind::modem)
        return "the name 'modem' stands for the modem's own call; expected the address modem or another name";
    if (const Carrier* earlier = config.find(name))
        return "the carrier " + quoted(name) + " is declared already on line " + std::to_string(earlier->line);
    Carrier carrier{std::string(name), *address.address, {}, line};
    std::vector<std::string> seen;
    for (size_t i = 2; i < words.size(); ++i) {
        std::string error = readOption(words[i], carrier.address.kind, seen, carrier.options);
        if (!error.empty()) return error;
    }
    config.carriers.push_back(std::move(carrier));
    return "";
}

void readLine(std::string_view text, int line, CarriersParse& parse)
{
    const std::vector<std::string_view> words = splitAtBlanks(text);
    if (words.empty() || words[0][0] == '#') return;
    std::string error;
    if (sameWord(words[0], "route")) {
        const size_t rest = static_cast<size_t>(words[0].data() - text.data()) + words[0].size();
        RouteParse route = parseRouteLine(text.substr(rest), line);
        if (route.route)
            parse.config.routes.push_back(std::move(*route.route));
        else
            error = route.error;
    } else {
        error = readCarrierLine(words, line, parse.config);
    }
    if (!error.empty()) parse.errors.push_back({line, error});
}

}  // namespace

const char* carrierKindName(CarrierKind kind)
{
    switch (kind) {
    case CarrierKind::modem: return "modem";
    case CarrierKind::tap: return "tap";
    case CarrierKind::snpp: return "snpp";
    case CarrierKind::wctpHttps: return "wctp+https";
    case CarrierKind::wctpHttp: return "wctp+http";
    }
    return "modem";
}

bool isCarrierName(std::string_view name)
{
    if (name.empty() || name.size() > maxCarrierNameLength) return false;
    for (char c : name)
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

const Carrier* CarriersConfig::find(std::string_view name) const
{
    for (const Carrier& carrier : carriers)
        if (sameWord(carrier.name, name)) return &carrier;
    return nullptr;
}

bool CarriersConfig::holdsSecret() const
{
    for (const Carrier& carrier : carriers) {
        const CarrierOptions& o = carrier.options;
        if ((o.login && !o.login->password.empty()) || !o.tapPassword.empty() || !o.securityCode.empty()) return true;
    }
    return false;
}

std::string describeConfigError(const ConfigError& error)
{
    if (error.line == 0) return std::string(carriersFileName) + ": " + error.text;
    return std::string(carriersFileName) + " line " + std::to_string(error.line) + ": " + error.text;
}

AddressParse parseCarrierAddress(std::string_view text)
{
    AddressParse parse;
    if (text == "modem") {
        parse.address = CarrierAddress{};
        return parse;
    }
    for (const SchemeInfo& scheme : schemes) {
        if (text.substr(0, std::strlen(scheme.prefix)) != scheme.prefix) continue;
        const std::string_view rest = text.substr(std::strlen(scheme.prefix));
        const size_t slash = rest.find('/');
        CarrierAddress address{scheme.kind, "", 0, ""};
        parse.error = parseAuthority(rest.substr(0, slash), scheme, address);
        if (!parse.error.empty()) return parse;
        if (slash != std::string_view::npos) address.path = std::string(rest.substr(slash));
        if (scheme.hasPath && address.path.empty()) {
            parse.error = "expected /PATH after the host in " + addressForm(scheme);
            return parse;
        }
        if (!scheme.hasPath && !address.path.empty()) {
            parse.error = "expected " + addressForm(scheme) + " with no path after it";
            return parse;
        }
        parse.address = std::move(address);
        return parse;
    }
    parse.error = "expected " + std::string(addressForms) + ", found " + quoted(text);
    return parse;
}

CarriersParse parseCarriersText(std::string_view text)
{
    CarriersParse parse;
    const std::vector<std::string> lines = splitLines(std::string(text));
    for (size_t i = 0; i < lines.size(); ++i) readLine(lines[i], static_cast<int>(i + 1), parse);
    if (!parse.config.find(modemCarrierName))
        parse.config.carriers.insert(parse.config.carriers.begin(), Carrier{modemCarrierName, {}, {}, 0});
    checkRoutes(parse.config, parse.errors);
    std::stable_sort(parse.errors.begin(), parse.errors.end(),
                     [](const ConfigError& a, const ConfigError& b) { return a.line < b.line; });
    return parse;
}

CarriersFile loadCarriersFile(const char* name)
{
    CarriersFile file;
    if (!fileExists(name)) return file;
    file.present = true;
    const std::optional<std::string> text = readWholeFile(name);
    if (!text) {
        file.parse.errors.push_back({0, std::string("cannot be read: ") + std::strerror(errno)});
        return file;
    }
    file.parse = parseCarriersText(*text);
    if (file.parse.config.holdsSecret() && readableByGroupOrOthers(name))
        file.warning =
            std::string("WARNING: ") + name + " holds passwords and may be read by group or others; chmod 600 " + name;
    return file;
}
