#include "paging/send_message.h"

#include <algorithm>
#include <cstdint>

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "output/message_log.h"
#include "paging/carrier.h"
#include "paging/dispatcher.h"
#include "platform/clock.h"
#include "screen/screen.h"

namespace {

constexpr int operatorCommandSeconds = 60;

// The modem's answer is not examined, and its text is not shown: the call's
// own texts follow at once.
void sendOperatorCommand()
{
    char command[sizeof settings.modemInitString + 4];
    if (composeOperatorCommand(settings.modemInitString, command, sizeof command) == 1)
        modemCommand(command, 1, operatorCommandSeconds, false);
}

// A Send with nobody to page still readies the modem, as it always has; so
// does a page that no route takes, or whose route may fall back to the modem.
bool needsModem(const DeliveryPlan& plan) { return plan.routes.empty() || plan.mayUseModem(); }

// Sets the log's mark on each recipient whose page was dealt with, as soon
// as it is: a break later in the Send leaves the marks of the pages that went.
class LogMarks final : public DeliveryObserver {
public:
    explicit LogMarks(const std::vector<DirectoryEntry*>& marked) : recipients(marked) {}
    void underWay(size_t) override {}
    void delivered(size_t index, const PageOutcome& outcome) override
    {
        if (settings.logEnabled == 1 && dealtWith(outcome)) recipients[index]->delivered = 1;
    }

private:
    const std::vector<DirectoryEntry*>& recipients;
};

}  // namespace

ModemReadiness readyTheModem(ProgressSink& progress)
{
    progress.report({ProgressKind::preparingModem});
    if (modemCheckPower() != ModemPower::on) return ModemReadiness::givenUp;
    modemCommand(serialPort.modemInitCommand, 0, 0, false);
    delayOneSecond();
    if (modemAwaitAnswer(serialPort.modemInitCommand) == 0) {
        progress.report({ProgressKind::modemSilent});
        hangUp();
        return ModemReadiness::silent;
    }
    ringFlush();
    sendOperatorCommand();
    return ModemReadiness::ready;
}

CarrierCheck checkModem(ProgressSink& progress)
{
    const ModemReadiness modem = readyTheModem(progress);
    if (modem == ModemReadiness::ready) return {true, "the modem answers"};
    return {false, modemNotReadyReason(modem)};
}

std::string modemNotReadyReason(ModemReadiness readiness)
{
    return readiness == ModemReadiness::silent ? reasonOf({ProgressKind::modemSilent})
                                               : "The modem was not switched on";
}

SentMessage sendMessage(const std::vector<DirectoryEntry*>& recipients, const char* text, const char* fromText,
                        ProgressSink& progress, const SendRouting& routing)
{
    std::vector<PageRequest> requests;
    requests.reserve(recipients.size());
    for (const DirectoryEntry* recipient : recipients) requests.push_back(requestFor(*recipient, text));
    const RoutedSend routed =
        routeSend(std::vector<const DirectoryEntry*>(recipients.begin(), recipients.end()), requests, routing);
    DeliveryContext context{progress};
    if (needsModem(routed.plan)) {
        const ModemReadiness modem = readyTheModem(progress);
        if (modem != ModemReadiness::ready)
            return {SendResult::modemNotReady,
                    std::vector<PageOutcome>(recipients.size(), {PageResult::failed, modemNotReadyReason(modem), {}})};
        context.modemReady = true;
    }
    LogMarks marks(recipients);
    SentMessage sent{SendResult::delivered, deliverPages(requests, routed.plan, context, marks)};
    if (settings.logEnabled == 1) writeMessageLog(text, fromText);
    ringFlush();
    return sent;
}

namespace {
constexpr const char* carriersWarningText = "WARNING: carriers.conf holds passwords others may read; chmod 600 it";
}  // namespace

void forgetCarriersWarning() { paging.carriersWarned = false; }

bool readCarriersForScreen(CarriersFile& file)
{
    file = loadCarriersFile();
    if (!file.parse.ok()) {
        status(describeConfigError(file.parse.errors.front()).c_str());
        return false;
    }
    if (!file.warning.empty() && !paging.carriersWarned) {
        paging.carriersWarned = true;
        // The file's own warning is longer than the line: this one keeps the remedy in view.
        status(carriersWarningText);
        // Long enough to be read before the Send's own texts take the line.
        delayOneSecond();
        delayOneSecond();
    }
    return true;
}

SendRouting routingOf(const CarriersFile& file) { return {file.present ? &file.parse.config : nullptr, {}}; }
