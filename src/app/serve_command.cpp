#include "app/serve_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "gateway/gateway_server.h"
#include "gateway/hold_spool.h"
#include "gateway/login_file.h"
#include "gateway/network_access.h"
#include "message/page_text.h"
#include "output/message_log.h"
#include "paging/dispatcher.h"
#include "paging/progress.h"
#include "platform/batch.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/line_trace.h"
#include "platform/wait.h"
#include "screen/settings_record.h"
#include "settings/settings_file.h"

namespace {

// How long a delivery waits for the modem that the desk program or a send
// holds before its pages fail (554).
constexpr int64_t modemLockWaitMs = 30 * 1000;
constexpr int64_t lockRetryMs = 250;
// How long one pass of the server loop sleeps at most.
constexpr int64_t passMs = 1000;

int failure(const std::string& text)
{
    std::fprintf(stderr, "quillbeam: %s\n", text.c_str());
    return 2;
}

// Each status text as a stamped line on standard error, as `send` writes them.
class LoggedProgress final : public ProgressSink {
public:
    void report(const Progress& progress) override
    {
        if (const std::optional<std::string> text = statusTextOf(progress)) reportStatus(*text, false);
    }
};

class NoObserver final : public DeliveryObserver {
public:
    void underWay(size_t) override {}
    void delivered(size_t, const PageOutcome&) override {}
};

// The entries a recipient names, as the memo's To field resolves it: a
// user or a pager number, a group's members, or "all".
std::vector<DirectoryEntry*> entriesFor(const std::string& recipient)
{
    ToEntry entry;
    if (recipient.empty() || recipient.size() >= sizeof entry.text) return {};
    copyField(entry.text, recipient.c_str());
    clearSelectionMarks();
    const ToEntryMatch match = resolveToEntry(entry);
    std::vector<DirectoryEntry*> entries;
    if (match == ToEntryMatch::user) entries.push_back(directoryCursor);
    else if (match != ToEntryMatch::nothing) entries = selectedRecipients();
    clearSelectionMarks();
    return entries;
}

SnppPageResult snppResult(PageResult result)
{
    switch (result) {
    case PageResult::sent: return SnppPageResult::sent;
    case PageResult::refused: return SnppPageResult::refused;
    case PageResult::failed: return SnppPageResult::failed;
    }
    return SnppPageResult::failed;
}

// A recipient of several pagers (a group): failed when one failed, refused
// when one was refused, sent only when every one was sent.
void combine(SnppPageOutcome& into, const PageOutcome& page)
{
    const SnppPageResult result = snppResult(page.result);
    if (result == SnppPageResult::sent || into.result == SnppPageResult::failed) return;
    if (result == SnppPageResult::refused && into.result == SnppPageResult::refused) return;
    into.result = result;
    into.text = page.reason;
}

// The modem's port opened under its lock, waiting within the bound for the
// program that holds it; the reason when it cannot be had.
bool openModemPort(std::string& reason)
{
    modemBuildInitString();
    serialApplySettings();
    const int64_t deadline = monotonicMs() + modemLockWaitMs;
    while (serialPort.lockHolder != 0 && monotonicMs() < deadline) {
        delayMilliseconds(lockRetryMs);
        serialApplySettings();
    }
    takeDeviceLockNotice();
    if (serialDevice().isOpen()) return true;
    reason = serialPort.deviceError[0] ? serialPort.deviceError : "the modem could not be opened";
    if (serialPort.lockHolder != 0)
        reason = "Modem in use by process " + std::to_string(serialPort.lockHolder) + " past the gateway's wait";
    return false;
}

// The gateway's pages go the way of the memo's Send: one request per pager,
// one batch through the dispatcher (one call for them all), the log written
// for each transaction with its caller as the From line.
class ModemDelivery final : public GatewayDelivery {
public:
    SnppRecipientCheck resolveRecipient(const std::string& recipient) override
    {
        return {!entriesFor(recipient).empty(), memoTextLimit};
    }

    ProgramClock clock() override
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return {static_cast<int64_t>(now), static_cast<int32_t>(local.tm_gmtoff)};
    }

    std::vector<std::vector<SnppPageOutcome>> deliver(const std::vector<SnppTransaction>& batch) override
    {
        std::vector<std::vector<SnppPageOutcome>> outcomes(batch.size());
        std::vector<PageRequest> requests;
        std::vector<Place> places;
        for (size_t t = 0; t < batch.size(); ++t) addRequests(batch[t], t, outcomes[t], requests, places);
        std::string reason;
        if (!requests.empty() && !openModemPort(reason)) {
            releaseDeviceLock();
            for (const Place& place : places) combine(outcomes[place.transaction][place.recipient], {PageResult::failed, reason, {}});
            return outcomes;
        }
        LoggedProgress progress;
        DeliveryContext context{progress};
        NoObserver observer;
        const std::vector<PageOutcome> pages = deliverPages(requests, context, observer);
        serialRemove();
        // The desk program and `send` may have the modem between the
        // gateway's calls: a process keeps its lock until it ends otherwise.
        releaseDeviceLock();
        for (size_t i = 0; i < places.size() && i < pages.size(); ++i)
            combine(outcomes[places[i].transaction][places[i].recipient], pages[i]);
        writeLogs(batch, places, pages);
        return outcomes;
    }

private:
    struct Place {
        size_t transaction = 0;
        size_t recipient = 0;
        DirectoryEntry* entry = nullptr;
    };

    void addRequests(const SnppTransaction& transaction, size_t index, std::vector<SnppPageOutcome>& outcomes,
                     std::vector<PageRequest>& requests, std::vector<Place>& places)
    {
        std::vector<DirectoryEntry*> paged;  // a pager named twice is paged once
        for (size_t r = 0; r < transaction.recipients.size(); ++r) {
            outcomes.push_back({transaction.recipients[r], SnppPageResult::sent, ""});
            const std::vector<DirectoryEntry*> entries = entriesFor(transaction.recipients[r]);
            if (entries.empty()) outcomes.back() = {transaction.recipients[r], SnppPageResult::failed, "no such recipient"};
            for (DirectoryEntry* entry : entries) {
                if (std::find(paged.begin(), paged.end(), entry) != paged.end()) continue;
                paged.push_back(entry);
                PageRequest request = requestFor(*entry, transaction.text.c_str());
                request.message = static_cast<int>(index);
                requests.push_back(request);
                places.push_back({index, r, entry});
            }
        }
    }

    static void writeLogs(const std::vector<SnppTransaction>& batch, const std::vector<Place>& places,
                          const std::vector<PageOutcome>& pages)
    {
        if (settings.logEnabled != 1) return;
        for (size_t t = 0; t < batch.size(); ++t) {
            for (DirectoryEntry* e = directoryHead; e; e = e->next) e->delivered = 0;
            bool any = false;
            for (size_t i = 0; i < places.size() && i < pages.size(); ++i)
                if (places[i].transaction == t && dealtWith(pages[i])) {
                    places[i].entry->delivered = 1;
                    any = true;
                }
            if (any) writeMessageLog(batch[t].text.c_str(), batch[t].callerId.c_str());
        }
    }
};

void printHeld(const std::vector<HeldPage>& pages)
{
    for (const HeldPage& page : pages) {
        std::string to;
        for (const std::string& r : page.recipients) to += (to.empty() ? "" : ", ") + r;
        std::string text = page.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::printf("%llu\t%s\t%s\t%s%s\t%s\n", static_cast<unsigned long long>(page.id), formatUtc(page.dueUtc).c_str(),
                    to.c_str(), page.inDelivery ? "in delivery" : "held", page.resent ? " (resent)" : "", text.c_str());
    }
}

int listOrCancel(const ServeOptions& options)
{
    HoldSpool spool(".");
    if (options.list) {
        std::vector<SpoolProblem> problems;
        printHeld(spool.list(problems));
        for (const SpoolProblem& p : problems) std::fprintf(stderr, "quillbeam: spool/%s: %s\n", p.file.c_str(), p.what.c_str());
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(options.cancel.c_str(), &end, 10);
    if (options.cancel.empty() || *end || errno) return failure("--cancel takes the number of a held page");
    switch (spool.cancel(id)) {
    case CancelResult::cancelled: std::printf("held page %llu cancelled\n", id); return 0;
    case CancelResult::notFound: return failure("no held page " + options.cancel);
    case CancelResult::inDelivery: return failure("held page " + options.cancel + " is being delivered");
    case CancelResult::failed: return failure("held page " + options.cancel + ": " + std::strerror(errno));
    }
    return 2;
}

// The options read into the server's; false, with the reason, for one that
// does not read.
bool gatewayOptions(const ServeOptions& serve, GatewayOptions& options, std::string& error)
{
    for (const std::string& text : serve.listen) {
        const std::optional<ListenAddress> address = parseListenAddress(text, error);
        if (!address) return false;
        options.listen.push_back(*address);
    }
    for (const std::string& text : serve.allow) {
        const std::optional<IpNetwork> network = parseNetwork(text, error);
        if (!network) return false;
        options.allowed.push_back(*network);
    }
    if (serve.passwords.empty()) return true;
    std::optional<LoginFile> logins = loadLoginFile(serve.passwords, error);
    if (!logins) return false;
    for (const std::string& warning : logins->warnings) std::fprintf(stderr, "quillbeam: %s\n", warning.c_str());
    if (!logins->errors.empty()) {
        error = serve.passwords + ": " + logins->errors.front();
        return false;
    }
    options.logins = std::move(logins);
    return true;
}

void openSpool(HoldSpool& spool)
{
    std::vector<SpoolProblem> problems;
    std::string error;
    if (!spool.open(problems, error)) throw std::runtime_error(error);
    for (const SpoolProblem& p : problems) reportError("spool/" + p.file + ": " + p.what);
    if (spool.size()) reportError(std::to_string(spool.size()) + " held page(s) in the spool");
}

int runGateway(GatewayOptions options)
{
    loadSettings();
    loadGroups();
    loadDirectory();
    HoldSpool spool(".");
    try {
        openSpool(spool);
    } catch (const std::runtime_error& e) {
        return failure(std::string("spool: ") + e.what());
    }
    options.log = [](const std::string& text) { reportError(text); };
    ModemDelivery delivery;
    GatewayServer server(delivery, &spool, std::move(options));
    std::string error;
    if (!server.listen(error)) return failure(error);
    deferTerminateSignals();
    std::string ports;
    for (uint16_t port : server.ports()) ports += " " + std::to_string(port);
    reportError("gateway listening on port" + ports);
    while (!deferredTerminateSignal()) server.step(monotonicMs() + passMs);
    reportError("signal " + std::to_string(deferredTerminateSignal()) + ": ending");
    server.shutDown();
    return 0;
}

}  // namespace

int runServe(const CommandLine& line)
{
    const std::string tracePath = line.traceFile.empty() ? "" : std::filesystem::absolute(line.traceFile).string();
    std::error_code error;
    if (!line.directory.empty()) std::filesystem::current_path(line.directory, error);
    if (error) return failure(line.directory + ": " + error.message());
    if (line.serve.list || !line.serve.cancel.empty()) return listOrCancel(line.serve);
    GatewayOptions options;
    std::string why;
    if (!gatewayOptions(line.serve, options, why)) return failure(why);
    Backend* batch = createBatchBackend(StatusReport::every);
    if (!batch) return 2;
    setBackend(batch);
    if (!tracePath.empty() && !startLineTrace(tracePath, why)) return failure(why);
    return runGateway(std::move(options));
}
