#include "paging/tap_tcp_carrier.h"

#include <optional>
#include <utility>

#include "comm/socket_stream.h"
#include "paging/carriers_file.h"
#include "paging/tap_session.h"
#include "platform/clock.h"

namespace {

// A connection to the encoder with its TAP session, logged on or not.
class TapConnection {
public:
    TapConnection(const Carrier& carrier, ProgressSink& sink) : config(carrier), progress(sink) {}

    // Connected and ready for blocks: empty; else why not.
    std::string open()
    {
        const std::string label = carrierLabel(config);
        progress.report({ProgressKind::calling, label});
        TcpResult tcp = tcpConnect(config.address.host, config.address.port, monotonicMs() + carrierConnectWaitMs);
        if (!tcp.socket.valid()) return failed(label + ": " + tcp.error);
        stream.emplace(std::move(tcp.socket), config.options.tapPassword);
        tap.emplace(*stream, progress);
        tap->setPassword(config.options.tapPassword);
        if (config.options.impliedLogon) {
            ready = true;
            return {};
        }
        switch (tap->logOn()) {
        case TapSession::Logon::goAhead: ready = true; return {};
        case TapSession::Logon::refused: return failed(reasonOf({ProgressKind::logonRefused}));
        case TapSession::Logon::noResponse: break;
        }
        return failed(reasonOf({ProgressKind::noLogonResponse}));
    }

    PageOutcome page(const PageRequest& request)
    {
        PageOutcome outcome = tap->page(request);
        if (!tap->hostOnLine()) {
            ready = false;
            lost = tap->endReason();
        } else if (stream->closed()) {
            // The TAP texts know only a line that went quiet; a socket tells why.
            ready = false;
            lost = carrierLabel(config) + ": " + stream->closeReason();
            if (outcome.result == PageResult::failed) outcome.reason = lost;
            progress.report({ProgressKind::hostEnded, {}, lost});
        }
        return outcome;
    }

    bool carries() const { return ready; }
    const std::string& endReason() const { return lost; }

    // EOT CR (the control character, as TAP ends a transaction) and the
    // host's answer when the session was under way, then the close.
    void close()
    {
        if (!stream) return;
        progress.report({ProgressKind::hangingUp, carrierLabel(config)});
        if (ready && !stream->closed() && stream->send("\x04\r")) tap->readReply(monotonicMs() + tapEndWaitMs);
        stream->close();
        ready = false;
    }

private:
    std::string failed(std::string why)
    {
        progress.report({ProgressKind::callFailed, {}, why});
        return why;
    }

    const Carrier& config;
    ProgressSink& progress;
    std::optional<SocketStream> stream;
    std::optional<TapSession> tap;
    bool ready = false;
    std::string lost;
};

class TapTcpSession final : public CarrierSession {
public:
    TapTcpSession(const Carrier& config, DeliveryContext& context) : connection(config, context.progress) {}

    SessionState begin() override
    {
        const std::string why = connection.open();
        current = {why.empty(), why};
        return current;
    }

    PageOutcome deliver(const PageRequest& request) override
    {
        if (!current.open) return {PageResult::failed, current.reason, {}};
        PageOutcome outcome = connection.page(request);
        if (!connection.carries()) current = {false, connection.endReason()};
        return outcome;
    }

    SessionState state() const override { return current; }
    void end() override { connection.close(); }

private:
    TapConnection connection;
    SessionState current;
};

class TapTcpCarrier final : public PageCarrier {
public:
    explicit TapTcpCarrier(Carrier carrier) : config(std::move(carrier)) {}

    CarrierCheck check(DeliveryContext& context) override
    {
        TapConnection connection(config, context.progress);
        const std::string why = connection.open();
        connection.close();
        if (!why.empty()) return {false, why};
        return {true, config.options.impliedLogon ? "connected (implied login)" : "logged on"};
    }

    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<TapTcpSession>(config, context);
    }

    bool usesModem() const override { return false; }

private:
    Carrier config;
};

}  // namespace

std::unique_ptr<PageCarrier> makeTapTcpCarrier(const Carrier& config)
{
    return std::make_unique<TapTcpCarrier>(config);
}
