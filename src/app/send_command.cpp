#include "app/send_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/carriers_setup.h"
#include "app/send_input.h"
#include "app/serve_command.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "paging/carriers_file.h"
#include "paging/progress.h"
#include "paging/send_message.h"
#include "paging/send_routes.h"
#include "platform/batch.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/line_trace.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "settings/settings_file.h"

namespace {

// How often a locked modem is tried again while --wait lasts.
constexpr int64_t lockRetryMs = 250;

// Whether the event says why something did not go, rather than how the
// Send is going: with -q only such events are written, and only when a page
// was not sent.
bool isTrouble(const Progress& progress)
{
    switch (progress.kind) {
    case ProgressKind::preparingModem:
    case ProgressKind::calling:
    case ProgressKind::loggingOn:
    case ProgressKind::loggedOn:
    case ProgressKind::sending:
    case ProgressKind::sent:
    case ProgressKind::hangingUp: return false;
    case ProgressKind::modemResult: return !modemResultIsProgress(progress.code);
    case ProgressKind::modemSilent:
    case ProgressKind::lineBusy:
    case ProgressKind::retriesExceeded:
    case ProgressKind::callFailed:
    case ProgressKind::noLogonResponse:
    case ProgressKind::logonRefused:
    case ProgressKind::loggingOnAgain:
    case ProgressKind::hostText:
    case ProgressKind::refused:
    case ProgressKind::resending:
    case ProgressKind::transmissionFailed:
    case ProgressKind::noMemory:
    case ProgressKind::hostEnded:
    case ProgressKind::dialFailed:
    case ProgressKind::pulseLine: return true;
    }
    return true;
}

// Each event as a stamped line on standard error, as the status line would
// have shown it.
class StampedProgress final : public ProgressSink {
public:
    void report(const Progress& progress) override
    {
        if (const std::optional<std::string> text = statusTextOf(progress)) reportStatus(*text, isTrouble(progress));
    }
};

int usageFailure(const std::string& text)
{
    std::fprintf(stderr, "quillbeam: %s\n", text.c_str());
    return exitUsage;
}

// Selects the recipients as the To field would; the entries that name no
// user and no group.
std::vector<std::string> selectRecipients(const std::vector<std::string>& recipients)
{
    std::vector<std::string> unknown;
    clearSelectionMarks();
    for (const std::string& recipient : recipients) {
        ToEntry entry;
        if (recipient.size() >= sizeof entry.text) {
            unknown.push_back(recipient + " (longer than the TO field's 40 characters)");
            continue;
        }
        copyField(entry.text, recipient.c_str());
        const ToEntryMatch match = resolveToEntry(entry);
        if (match == ToEntryMatch::user) userDirectory.cursor->selected = 1;
        if (match == ToEntryMatch::nothing) unknown.push_back(recipient);
    }
    return unknown;
}

// The port opened under its lock, waiting up to the seconds for another
// program to let it go: 1, or 0 with the reason reported.
int openModemPort(int waitSeconds)
{
    modemBuildInitString();
    serialApplySettings();
    const int64_t deadline = monotonicMs() + int64_t{waitSeconds} * 1000;
    while (serialPort.lockHolder != 0 && monotonicMs() < deadline) {
        delayMilliseconds(lockRetryMs);
        serialApplySettings();
    }
    if (const std::string notice = takeDeviceLockNotice(); !notice.empty()) reportStatusText(notice.c_str());
    if (serialDevice().isOpen()) return 1;
    reportHeldTroubles();
    reportError(serialPort.deviceError);
    return 0;
}

// A recipient of several pages: refused when a page was refused, sent only
// when every page was sent.
PageResult combined(PageResult before, PageResult page)
{
    if (before == PageResult::refused || page == PageResult::refused) return PageResult::refused;
    return before == PageResult::sent && page == PageResult::sent ? PageResult::sent : PageResult::failed;
}

// Each page as one Send, as F2 on the memo screen runs it; false, with every
// page failed, when the modem could not be made ready.
bool sendPages(const std::vector<std::string>& pages, const std::vector<DirectoryEntry*>& recipients,
               const SendRouting& routing, std::vector<PageResult>& results)
{
    results.assign(recipients.size(), PageResult::sent);
    StampedProgress progress;
    for (const std::string& page : pages) {
        setMemoText(page.c_str());
        const SentMessage sent = sendMemo(recipients, progress, routing);
        if (sent.result != SendResult::delivered) {
            results.assign(recipients.size(), PageResult::failed);
            return false;
        }
        for (size_t i = 0; i < recipients.size(); ++i) results[i] = combined(results[i], sent.outcomes[i].result);
    }
    return true;
}

const char* typeName(PagerType type)
{
    switch (type) {
    case pagerTone: return "tone";
    case pagerNumeric: return "numeric";
    case pagerAlpha: return "alpha";
    default: return "unknown";
    }
}

const char* resultName(PageResult result)
{
    switch (result) {
    case PageResult::sent: return "sent";
    case PageResult::refused: return "refused";
    default: return "failed";
    }
}

void printOutcomes(const std::vector<DirectoryEntry*>& recipients, const std::vector<PageResult>& results)
{
    for (size_t i = 0; i < recipients.size(); ++i)
        std::printf("%s\t%s\t%s\t%s\n", fullNameOf(*recipients[i]).c_str(), recipients[i]->pagerNumber,
                    typeName(recipients[i]->pagerType), resultName(results[i]));
    std::fflush(stdout);
}

// The directory DIR, the batch machine and the trace: 0 when ready, else
// the exit status.
int prepareRun(const CommandLine& line)
{
    const std::string tracePath = line.traceFile.empty() ? "" : std::filesystem::absolute(line.traceFile).string();
    std::error_code error;
    if (!line.directory.empty()) std::filesystem::current_path(line.directory, error);
    if (error) return usageFailure(line.directory + ": " + error.message());
    Backend* batch = createBatchBackend(line.quiet ? StatusReport::onFailure : StatusReport::every);
    if (!batch) return exitUsage;
    setBackend(batch);
    std::string why;
    if (!tracePath.empty() && !startLineTrace(tracePath, why)) return usageFailure(why);
    return 0;
}

constexpr const char* carrierTableRow = "%-12s\t%-28s\t%s\t%s\n";

// One carrier's check: the modem's through the port, the others' by the carrier made for it.
CarrierCheck checkCarrier(const Carrier& config, bool& portTried)
{
    StampedProgress progress;
    DeliveryContext context{progress};
    if (config.address.kind != CarrierKind::modem) {
        CarrierMade made = makeFileCarrier(config);
        if (!made.carrier) return {false, made.reason};
        return made.carrier->check(context);
    }
    PageCarrier* modem = carrierFor(pagerAlpha);
    if (!modem) return {false, "No carrier pages this pager type"};
    if (!portTried) {
        portTried = true;
        modemBuildInitString();
        serialApplySettings();
    }
    if (!serialDevice().isOpen() && modem->usesModem()) return {false, serialPort.deviceError};
    return modem->check(context);
}

int runSend(const CommandLine& line)
{
    std::string error;
    const std::vector<std::string> pages = messagePages(line, error);
    if (pages.empty()) return usageFailure(error);
    if (const int failed = prepareRun(line)) return failed;
    return sendFromCommandLine(line, pages);
}

}  // namespace

int sendFromCommandLine(const CommandLine& line, const std::vector<std::string>& pages)
{
    loadSettings();
    loadGroups();
    loadDirectory();
    installTickHook();  // the log's records carry the clock's date and time

    const std::vector<std::string> unknown = selectRecipients(line.recipients);
    for (const std::string& name : unknown) std::fprintf(stderr, "quillbeam: no user or group %s\n", name.c_str());
    if (!unknown.empty()) return exitUsage;
    const std::vector<DirectoryEntry*> recipients = selectedRecipients();
    if (recipients.empty()) return usageFailure("no recipients: the directory has no users");
    setMemoFrom(line.fromText.c_str());

    CarriersFile carriers;
    if (!readCarriers(carriers)) return exitUsage;
    SendRouting routing = routingOf(carriers);
    if (!line.via.empty()) {
        if (!carriersOf(carriers).find(line.via)) return usageFailure("no carrier " + line.via + " in carriers.conf");
        routing = {&carriersOf(carriers), line.via};
    }
    if (needsModemPort(carriers, recipients, routing) && openModemPort(line.waitSeconds) != 1) return exitNoModem;
    std::vector<PageResult> results;
    const bool ready = sendPages(pages, recipients, routing, results);
    serialRemove();
    printOutcomes(recipients, results);
    const bool allSent =
        std::all_of(results.begin(), results.end(), [](PageResult r) { return r == PageResult::sent; });
    if (!allSent) reportHeldTroubles();
    if (!ready) {
        reportError("The modem does not answer");
        return exitNoModem;
    }
    return allSent ? exitAllSent : exitSomeNotSent;
}

int checkCarriersCommand()
{
    loadSettings();
    CarriersFile file;
    if (!readCarriers(file)) return exitUsage;
    std::printf(carrierTableRow, "NAME", "ADDRESS", "STATE", "TIME");
    bool allAnswered = true;
    bool portTried = false;
    for (const Carrier& carrier : carriersOf(file).carriers) {
        const int64_t start = monotonicMs();
        const CarrierCheck checked = checkCarrier(carrier, portTried);
        const std::string time = checked.answered ? std::to_string(monotonicMs() - start) + " ms" : "-";
        allAnswered = allAnswered && checked.answered;
        std::printf(carrierTableRow, carrier.name.c_str(), carrierAddressText(carrier.address).c_str(),
                    checked.state.c_str(), time.c_str());
    }
    std::fflush(stdout);
    serialRemove();
    return allAnswered ? 0 : 1;
}

int runBatchCommand(const CommandLine& line)
{
    switch (line.command) {
    case Command::help: std::fputs(usageText(), stdout); return 0;
    case Command::sendHelp: std::fputs(sendUsageText(), stdout); return 0;
    case Command::version: std::fputs(versionText(), stdout); return 0;
    case Command::send: return runSend(line);
    case Command::carriers: {
        if (const int failed = prepareRun(line)) return failed;
        return checkCarriersCommand();
    }
    case Command::serve: return runServe(line);
    case Command::serveHelp: std::fputs(serveUsageText(), stdout); return 0;
    default: std::fprintf(stderr, "quillbeam: %s\nTry 'quillbeam --help'.\n", line.error.c_str()); return exitUsage;
    }
}
