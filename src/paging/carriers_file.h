// carriers.conf in the data directory: the ways a page can leave besides
// today's modem call (TAP or SNPP over TCP, WCTP over HTTP) and the routes
// that say which recipients take which of them. Parsing is pure: text in,
// records or the errors that stop the whole file out. The program reads the
// file and never writes it; without it, everything goes by the modem.
//
//   # name     address                      options
//   office     snpp://snpp.example.net      login=desk:s3cret maxlen=240
//   encoder    tap://192.0.2.3:64250        login=implied
//   route group On Call: encoder office modem
//   route default: office modem
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paging/routes.h"
#include "platform/secret.h"

constexpr const char* carriersFileName = "carriers.conf";

// The modem carrier that exists without a line in the file: today's call,
// with COMM.IDX's settings.
constexpr const char* modemCarrierName = "modem";

enum class CarrierKind { modem, tap, snpp, wctpHttps, wctpHttp };

// A carrier's name: 1 to 32 letters, digits, '-', '_' and '.'.
bool isCarrierName(std::string_view name);

// The scheme of an address ("modem", "tap", "snpp", "wctp+https", "wctp+http").
const char* carrierKindName(CarrierKind kind);

struct CarrierAddress {
    CarrierKind kind = CarrierKind::modem;
    std::string host;   // a name, an IPv4 address or an IPv6 address without brackets
    uint16_t port = 0;  // 0 for the modem
    std::string path;   // WCTP only: begins with "/"
};

struct CarrierLogin {
    std::string id;
    Secret password;  // may be empty: LOGI with the id alone
};

// The options a line may give; each is known to some kinds of carrier only.
struct CarrierOptions {
    std::optional<CarrierLogin> login;  // snpp: login=ID:PASSWORD
    std::optional<int> maxLength;       // snpp: maxlen=N, a longer text is not sent whole
    bool impliedLogon = false;          // tap: login=implied, blocks go without the logon
    Secret tapPassword;                 // tap: password=, sent after ESC "PG1"
    std::string sender;                 // wctp: sender=
    Secret securityCode;                // wctp: code=
    std::string wctpVersion = "1.3";    // wctp: version=1.1 or 1.3
    std::string caFile;                 // wctp+https: ca=FILE, the authorities to trust
    bool insecure = false;              // wctp+https: insecure=yes, no verification (tests only)
};

struct Carrier {
    std::string name;
    CarrierAddress address;
    CarrierOptions options;
    int line = 0;  // 0 for the built-in modem carrier
};

struct CarriersConfig {
    // The file's carriers in file order, and the built-in modem carrier
    // first when the file does not declare "modem" itself.
    std::vector<Carrier> carriers;
    std::vector<Route> routes;

    // The carrier of that name (case ignored), or null.
    const Carrier* find(std::string_view name) const;
    // Some carrier has a password or a security code.
    bool holdsSecret() const;
};

struct ConfigError {
    int line = 0;      // 0: the file as a whole
    std::string text;  // what was expected, or why the file could not be read
};

// "carriers.conf line 3: expected ..." or "carriers.conf: ..." for line 0.
std::string describeConfigError(const ConfigError& error);

struct CarriersParse {
    CarriersConfig config;
    std::vector<ConfigError> errors;  // any: nothing may go through the file
    bool ok() const { return errors.empty(); }
};

// Reads the text of a carriers file; every line that cannot be read gets an
// error of its own.
CarriersParse parseCarriersText(std::string_view text);

// The address of one carrier line, or the error text (what was expected).
struct AddressParse {
    std::optional<CarrierAddress> address;
    std::string error;
};
AddressParse parseCarrierAddress(std::string_view text);

struct CarriersFile {
    bool present = false;  // false: no file, everything goes by the modem as before
    CarriersParse parse;
    std::string warning;  // set when the file holds a secret and others may read it
};

// Reads carriers.conf (or another name) from the current directory.
CarriersFile loadCarriersFile(const char* name = carriersFileName);
