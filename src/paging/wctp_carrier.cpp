#include "paging/wctp_carrier.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "paging/carriers_file.h"
#include "paging/wctp.h"
#include "platform/backend.h"
#include "platform/http_client.h"

namespace {

std::string urlOf(const CarrierAddress& address)
{
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
    const char* scheme = address.kind == CarrierKind::wctpHttps ? "https://" : "http://";
    return scheme + host + ":" + std::to_string(address.port) + address.path;
}

// What a carrier line fixes for each of its pages.
struct WctpSetup {
    std::string name;  // the carrier's, for the operator
    std::string url;
    HttpOptions http;
    WctpVersion version = WctpVersion::v1_3;
    std::string sender;
    Secret securityCode;
};

// Exchanges that cost a bound of waiting each time: the pages after them
// would only wait for the same end.
bool endsTheSession(HttpFault fault)
{
    return fault == HttpFault::unreachable || fault == HttpFault::tls || fault == HttpFault::timeout;
}

// The page's outcome from the carrier's answer; see wctp_carrier.h for which
// failures are final.
PageOutcome pageOutcomeOf(const WctpOutcome& wctp, const HttpResponse& response, const std::string& carrier)
{
    PageOutcome outcome;
    if (wctp.verdict == WctpVerdict::sent) {
        outcome.result = PageResult::sent;
        outcome.reference = wctp.reference;
        return outcome;
    }
    outcome.result = wctp.verdict == WctpVerdict::refused ? PageResult::refused : PageResult::failed;
    outcome.permanent = wctp.verdict == WctpVerdict::failed && !wctp.temporary;
    outcome.reason = carrier + ": " + wctpOutcomeLine(wctp);
    if (response.fault == HttpFault::timeout) outcome.reason += " (the carrier may have the page)";
    return outcome;
}

class WctpSession final : public CarrierSession {
public:
    WctpSession(const WctpSetup& wctpSetup, DeliveryContext& deliveryContext)
        : setup(wctpSetup), context(deliveryContext)
    {}

    SessionState begin() override
    {
        http = openHttpSession(setup.http);
        current = {true, ""};
        const std::string line = "Sending by " + setup.name + " (WCTP, " + setup.url + ")";
        context.progress.report({ProgressKind::hostText, {}, line});
        return current;
    }

    PageOutcome deliver(const PageRequest& request) override
    {
        context.progress.report({ProgressKind::sending, request.name});
        WctpSubmission page{setup.version,       setup.sender, setup.securityCode.reveal(), {},
                            request.pagerNumber, request.text};
        if (!page.securityCode.empty())
            page.messageId = wctpMessageId(backend().localWallMs(), ::getpid(), ++paging.wctpPagesPosted);
        const WctpDocument document = wctpSubmitDocument(page);
        if (!document.made()) return unsendable(document.fault);

        const HttpResponse response = http->post(setup.url, wctpContentType, document.xml);
        PageOutcome outcome = pageOutcomeOf(wctpSubmitOutcome(response, page.messageId), response, setup.name);
        if (outcome.result == PageResult::sent)
            context.progress.report({ProgressKind::sent, request.name});
        else
            context.progress.report({ProgressKind::hostText, {}, outcome.reason});
        if (endsTheSession(response.fault)) current = {false, outcome.reason};
        return outcome;
    }

    SessionState state() const override { return current; }
    void end() override { http.reset(); }

private:
    // A page no WCTP document can carry (a control character in the text):
    // another carrier of the route may take it.
    PageOutcome unsendable(const std::string& fault)
    {
        PageOutcome outcome;
        outcome.reason = setup.name + ": cannot be sent by WCTP: " + fault;
        context.progress.report({ProgressKind::hostText, {}, outcome.reason});
        return outcome;
    }

    const WctpSetup& setup;
    DeliveryContext& context;
    std::unique_ptr<HttpSession> http;
    SessionState current;
};

std::string versionsText(const WctpVersionAnswer& answer)
{
    std::string text = "WCTP";
    for (const std::string& version : answer.versions) text += " " + version;
    if (!answer.responder.empty()) text += " (" + answer.responder + ")";
    return text;
}

class WctpCarrier final : public PageCarrier {
public:
    explicit WctpCarrier(WctpSetup wctpSetup) : setup(std::move(wctpSetup)) {}

    // A wctp-VersionQuery: answered whenever a WCTP answer came, even a Failure.
    CarrierCheck check(DeliveryContext&) override
    {
        const WctpDocument query = wctpVersionQuery(setup.version, setup.sender);
        if (!query.made()) return {false, query.fault};
        const std::unique_ptr<HttpSession> http = openHttpSession(setup.http);
        const WctpVersionAnswer answer = wctpVersionAnswer(http->post(setup.url, wctpContentType, query.xml));
        if (answer.outcome.verdict == WctpVerdict::sent) return {true, versionsText(answer)};
        return {answer.outcome.code != 0, wctpOutcomeLine(answer.outcome)};
    }

    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<WctpSession>(setup, context);
    }
    bool usesModem() const override { return false; }

private:
    WctpSetup setup;
};

}  // namespace

CarrierMade makeWctpCarrier(const Carrier& config)
{
    const CarrierOptions& options = config.options;
    if (options.sender.empty()) return {nullptr, config.name + ": a WCTP carrier needs sender="};
    const std::optional<WctpVersion> version = wctpVersionNamed(options.wctpVersion);
    if (!version) return {nullptr, config.name + ": version= expects 1.1 or 1.3"};
    WctpSetup setup;
    setup.name = config.name;
    setup.url = urlOf(config.address);
    setup.http.caFile = options.caFile;
    setup.http.verifyPeer = !options.insecure;
    setup.version = *version;
    setup.sender = options.sender;
    setup.securityCode = options.securityCode;
    return {std::make_unique<WctpCarrier>(std::move(setup)), ""};
}
