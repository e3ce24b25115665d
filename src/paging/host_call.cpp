#include "paging/host_call.h"

#include <cstdio>
#include <strings.h>

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/serial_stream.h"
#include "common/settings_record.h"
#include "paging/send_message.h"
#include "paging/tap_session.h"

namespace {

constexpr int dialWaitSeconds = 60;

bool connected(int code) { return code == resultConnect || code == resultConnect1200 || code == resultConnect2400; }

void waitRedialPause()
{
    if (settings.redialTimeout < 0) return;
    for (int i = 0; i < settings.redialTimeout + 1; ++i) delayOneSecond();
}

class HostCall final : public CarrierSession {
public:
    explicit HostCall(DeliveryContext& deliveryContext) : context(deliveryContext), tap(line, deliveryContext.progress)
    {}

    SessionState begin() override
    {
        if (!context.modemReady) {
            const ModemReadiness modem = readyTheModem(context.progress);
            if (modem != ModemReadiness::ready) return closed(modemNotReadyReason(modem));
            context.modemReady = true;
        }
        if (!dialWithRetries()) return current;
        // The line settles after CONNECT; what the modem said meanwhile is not the host's.
        delayOneSecond();
        line.dropReceived();
        switch (tap.logOn()) {
        case TapSession::Logon::goAhead: current = {true, {}}; break;
        case TapSession::Logon::refused: closed(reasonOf({ProgressKind::logonRefused})); break;
        case TapSession::Logon::noResponse: closed(reasonOf({ProgressKind::noLogonResponse})); break;
        }
        return current;
    }

    PageOutcome deliver(const PageRequest& request) override
    {
        PageOutcome outcome = tap.page(request);
        if (!tap.hostOnLine()) closed(tap.endReason());
        return outcome;
    }

    SessionState state() const override { return current; }

    // The program sends no end-of-transmission sequence: the call ends by the
    // modem dropping the line.
    void end() override { hangUp(); }

private:
    const SessionState& closed(std::string reason)
    {
        current = {false, std::move(reason)};
        return current;
    }

    // The modem's result code for the dial command, or -1 when none came.
    int dialHost()
    {
        char command[50];
        composeHostDialCommand(command, sizeof command);
        context.progress.report({ProgressKind::calling});
        const int code = modemCommand(command, 1, dialWaitSeconds, false);
        context.progress.report({ProgressKind::modemResult, {}, {}, code});
        return code;
    }

    // The host's number dialled until it answers: busyRetries counts the dial
    // attempts, the first one included, and a count below one allows one.
    // False, with the reason in the state, when the call is over.
    bool dialWithRetries()
    {
        int busyCount = 0;
        int code = dialHost();
        while (code == resultBusy) {
            ++busyCount;
            if (busyCount >= settings.busyRetries) return fail({ProgressKind::retriesExceeded});
            context.progress.report({ProgressKind::lineBusy});
            waitRedialPause();
            code = dialHost();
        }
        if (connected(code)) return true;
        return fail({ProgressKind::callFailed, {}, {}, code});
    }

    bool fail(const Progress& why)
    {
        context.progress.report(why);
        closed(reasonOf(why));
        return false;
    }

    DeliveryContext& context;
    SerialStream line;
    TapSession tap;
    SessionState current;
};

class TapModemCarrier final : public PageCarrier {
public:
    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<HostCall>(context);
    }
    bool usesModem() const override { return true; }
    CarrierCheck check(DeliveryContext& context) override { return checkModem(context.progress); }
};

}  // namespace

PageCarrier& tapModemCarrier()
{
    static TapModemCarrier carrier;
    return carrier;
}

bool tonePhoneLine() { return strcasecmp(settings.phoneType, "TONE") == 0; }

void composeHostDialCommand(char* command, size_t size)
{
    std::snprintf(command, size, "AT%s %s\r", tonePhoneLine() ? " DT" : " DP", settings.hostPhone);
}
