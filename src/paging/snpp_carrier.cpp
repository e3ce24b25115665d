#include "paging/snpp_carrier.h"

#include <optional>
#include <utility>

#include "comm/socket_stream.h"
#include "paging/carriers_file.h"
#include "paging/snpp_client.h"
#include "platform/clock.h"

namespace {

Secret passwordOf(const Carrier& config) { return config.options.login ? config.options.login->password : Secret{}; }

// A connection, its greeting read and the login done, or why there is none.
struct Connection {
    std::optional<SocketStream> stream;
    std::optional<SnppClient> client;
    std::string greeting;
    std::string problem;
};

void connect(const Carrier& config, ProgressSink& progress, Connection& c)
{
    const std::string label = carrierLabel(config);
    progress.report({ProgressKind::calling, label});
    const int64_t start = monotonicMs();
    TcpResult tcp = tcpConnect(config.address.host, config.address.port, start + snppConnectWaitMs);
    if (!tcp.socket.valid()) {
        c.problem = label + ": " + tcp.error;
        return;
    }
    c.stream.emplace(std::move(tcp.socket), passwordOf(config));
    c.client.emplace(*c.stream, label, start + snppSessionBoundMs, passwordOf(config));
    const SnppReply hello = c.client->greeting();
    if (!hello.read()) {
        c.problem = hello.problem;
        return;
    }
    c.greeting = std::to_string(hello.code) + " " + hello.text;
    progress.report({ProgressKind::hostText, {}, c.greeting});
    if (!config.options.login) return;
    progress.report({ProgressKind::loggingOn});
    SnppReply answer;
    if (!c.client->logIn(config.options.login->id, config.options.login->password, answer)) {
        c.problem = answer.problem;
        return;
    }
    progress.report({ProgressKind::loggedOn});
}

void hangUp(const Carrier& config, ProgressSink& progress, Connection& c)
{
    if (!c.stream) return;
    progress.report({ProgressKind::hangingUp, carrierLabel(config)});
    c.client->quit(snppQuitWaitMs);
    c.stream->close();
}

class SnppSession final : public CarrierSession {
public:
    SnppSession(const Carrier& carrier, DeliveryContext& deliveryContext) : config(carrier), context(deliveryContext) {}

    SessionState begin() override
    {
        connect(config, context.progress, connection);
        if (!connection.problem.empty()) {
            context.progress.report({ProgressKind::callFailed, {}, connection.problem});
            current = {false, connection.problem};
        } else {
            current = {true, {}};
        }
        return current;
    }

    PageOutcome deliver(const PageRequest& request) override
    {
        if (!current.open) return {PageResult::failed, current.reason, {}};
        if (config.options.maxLength && static_cast<int>(request.text.size()) > *config.options.maxLength) {
            const std::string why = "Message longer than " + std::to_string(*config.options.maxLength) +
                                    " characters for " + carrierLabel(config);
            context.progress.report({ProgressKind::refused, request.name, why});
            return {PageResult::refused, why, {}};
        }
        context.progress.report({ProgressKind::sending, request.name});
        PageOutcome outcome = connection.client->page(request);
        report(request, outcome);
        if (!connection.client->over().empty()) current = {false, connection.client->over()};
        return outcome;
    }

    SessionState state() const override { return current; }

    void end() override { hangUp(config, context.progress, connection); }

private:
    void report(const PageRequest& request, const PageOutcome& outcome)
    {
        switch (outcome.result) {
        case PageResult::sent: context.progress.report({ProgressKind::sent, request.name}); break;
        case PageResult::refused: context.progress.report({ProgressKind::refused, request.name, outcome.reason}); break;
        case PageResult::failed: {
            const bool over = !connection.client->over().empty();
            context.progress.report({over ? ProgressKind::hostEnded : ProgressKind::hostText, {}, outcome.reason});
            break;
        }
        }
    }

    const Carrier& config;
    DeliveryContext& context;
    Connection connection;
    SessionState current;
};

class SnppCarrier final : public PageCarrier {
public:
    explicit SnppCarrier(Carrier carrier) : config(std::move(carrier)) {}

    CarrierCheck check(DeliveryContext& context) override
    {
        Connection connection;
        connect(config, context.progress, connection);
        CarrierCheck result = connection.problem.empty() ? CarrierCheck{true, connection.greeting}
                                                         : CarrierCheck{false, connection.problem};
        hangUp(config, context.progress, connection);
        return result;
    }

    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<SnppSession>(config, context);
    }

    bool usesModem() const override { return false; }

private:
    Carrier config;
};

}  // namespace

std::unique_ptr<PageCarrier> makeSnppCarrier(const Carrier& config) { return std::make_unique<SnppCarrier>(config); }
