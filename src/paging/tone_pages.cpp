#include "paging/tone_pages.h"

#include <cstdio>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/text.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/send_message.h"

namespace {

// The ";" leaves the modem in command mode: it answers OK once it has dialled.
constexpr int pagerDialSeconds = 60;

// The log's digits of the message without their dashes; false when no digit is left.
bool dialledDigits(const char* text, char* digits, size_t size)
{
    char logged[240];
    numericMessageDigits(text, logged, sizeof logged);
    size_t n = 0;
    bool anyDigit = false;
    for (const char* p = logged; *p && n + 1 < size; ++p) {
        if (*p == '-') continue;
        anyDigit = anyDigit || isDigit(*p);
        digits[n++] = *p;
    }
    digits[n] = '\0';
    return anyDigit;
}

class PagerDial final : public CarrierSession {
public:
    explicit PagerDial(ProgressSink& sink) : progress(sink) {}

    // Pulse dialling cannot key in a pager's digits.
    SessionState begin() override
    {
        if (tonePhoneLine()) {
            current = {true, {}};
        } else {
            const Progress pulse{ProgressKind::pulseLine};
            progress.report(pulse);
            current = {false, reasonOf(pulse)};
        }
        return current;
    }

    PageOutcome deliver(const PageRequest& request) override
    {
        progress.report({ProgressKind::sending, request.name});
        char command[300];
        if (!composePagerDialCommand(request, command, sizeof command)) return failed(request);
        if (modemCommand(command, 1, pagerDialSeconds, false) != resultOk) {
            PageOutcome outcome = failed(request);
            hangUp();
            return outcome;
        }
        progress.report({ProgressKind::hangingUp});
        hangUp();
        return {PageResult::sent, {}, {}};
    }

    SessionState state() const override { return current; }
    void end() override {}

private:
    PageOutcome failed(const PageRequest& request)
    {
        const Progress error{ProgressKind::dialFailed, request.name};
        progress.report(error);
        return {PageResult::failed, reasonOf(error), {}};
    }

    ProgressSink& progress;
    SessionState current;
};

class ModemDialCarrier final : public PageCarrier {
public:
    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<PagerDial>(context.progress);
    }
    bool usesModem() const override { return true; }
    CarrierCheck check(DeliveryContext& context) override { return checkModem(context.progress); }
};

}  // namespace

PageCarrier& modemDialCarrier()
{
    static ModemDialCarrier carrier;
    return carrier;
}

bool composePagerDialCommand(const PageRequest& request, char* command, size_t size)
{
    if (request.pagerType != pagerNumeric) {
        std::snprintf(command, size, "AT DT %s;\r", request.pagerNumber.c_str());
        return true;
    }
    char digits[240];
    if (!dialledDigits(request.text.c_str(), digits, sizeof digits)) return false;
    std::snprintf(command, size, "AT DT %s,,,%s#;\r", request.pagerNumber.c_str(), digits);
    return true;
}
