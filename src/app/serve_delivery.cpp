#include "app/serve_delivery.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "directory/recipients.h"
#include "message/page_text.h"
#include "output/message_log.h"
#include "paging/dispatcher.h"
#include "paging/progress.h"
#include "paging/send_message.h"
#include "platform/batch.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/wait.h"

namespace {

// How long a delivery waits for the modem that the desk program or a send
// holds before its pages fail (554).
constexpr int64_t modemLockWaitMs = int64_t{30} * 1000;
constexpr int64_t lockRetryMs = 250;

// Each status text as a stamped line on standard error, as `send` writes
// them; the carrier that sent each page kept for the gateway's log.
class LoggedProgress final : public ProgressSink, public DeliveryObserver {
public:
    explicit LoggedProgress(size_t requests) : carriers(requests) {}

    void report(const Progress& progress) override
    {
        if (progress.kind == ProgressKind::sent && current < carriers.size())
            carriers[current] = std::string(progress.carrier);
        if (const std::optional<std::string> text = statusTextOf(progress)) reportStatus(*text, false);
    }
    // The dispatcher tells of a page under way before its carrier reports on it.
    void underWay(size_t index) override { current = index; }
    void delivered(size_t, const PageOutcome&) override {}

    std::vector<std::string> carriers;  // for each request: the named carrier that sent it, or empty

private:
    size_t current = 0;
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
    if (match == ToEntryMatch::user)
        entries.push_back(directoryCursor);
    else if (match != ToEntryMatch::nothing)
        entries = selectedRecipients();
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
// when one was refused, sent only when every one was sent; the named
// carriers that sent its pages, each once.
void combine(SnppPageOutcome& into, const PageOutcome& page, const std::string& carrier = {})
{
    if (!carrier.empty() && into.carrier.find(carrier) == std::string::npos)
        into.carrier += (into.carrier.empty() ? "" : ", ") + carrier;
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

// A modem that cannot be had fails only the pages that go by it: the others
// go by their carriers, and a route that has one after the modem falls back to it.
void withoutModem(DeliveryPlan& plan, const std::string& reason)
{
    for (PlannedCarrier& planned : plan.carriers)
        if (planned.carrier && planned.carrier->usesModem()) {
            planned.carrier = nullptr;
            planned.unavailable = reason;
        }
}

void writeLogs(const std::vector<SnppTransaction>& batch, const std::vector<DirectoryEntry*>& entries,
               const std::vector<size_t>& transactions, const std::vector<PageOutcome>& pages)
{
    if (settings.logEnabled != 1) return;
    for (size_t t = 0; t < batch.size(); ++t) {
        for (DirectoryEntry* e = directoryHead; e; e = e->next) e->delivered = 0;
        bool any = false;
        for (size_t i = 0; i < entries.size() && i < pages.size(); ++i)
            if (transactions[i] == t && dealtWith(pages[i])) {
                entries[i]->delivered = 1;
                any = true;
            }
        if (any) writeMessageLog(batch[t].text.c_str(), batch[t].callerId.c_str());
    }
}

}  // namespace

DirectoryDelivery::DirectoryDelivery(CarriersFile carriersFile) : carriers(std::move(carriersFile))
{
    routing = routingOf(this->carriers);
}

SnppRecipientCheck DirectoryDelivery::resolveRecipient(const std::string& recipient)
{
    const std::vector<DirectoryEntry*> entries = entriesFor(recipient);
    return {!entries.empty(), textLimitOf(entries)};
}

// The smallest maxlen= of the carriers on the entries' routes: a text that
// one of them would not take whole is refused at DATA, not at SEND.
size_t DirectoryDelivery::textLimitOf(const std::vector<DirectoryEntry*>& entries) const
{
    std::optional<size_t> limit;
    for (const DirectoryEntry* entry : entries)
        for (const Carrier* carrier : routeCarriersOf(*entry, routing))
            if (carrier->options.maxLength)
                limit = std::min(limit.value_or(SIZE_MAX), static_cast<size_t>(*carrier->options.maxLength));
    return limit.value_or(memoTextLimit);
}

ProgramClock DirectoryDelivery::clock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {static_cast<int64_t>(now), static_cast<int32_t>(local.tm_gmtoff)};
}

// One request per pager, one batch through the dispatcher (one call for
// them all) by the routes, the log written for each transaction with its
// caller as the From line.
std::vector<std::vector<SnppPageOutcome>> DirectoryDelivery::deliver(const std::vector<SnppTransaction>& batch)
{
    std::vector<std::vector<SnppPageOutcome>> outcomes(batch.size());
    std::vector<PageRequest> requests;
    std::vector<Place> places;
    for (size_t t = 0; t < batch.size(); ++t) addRequests(batch[t], t, outcomes[t], requests, places);
    std::vector<DirectoryEntry*> entries;
    std::vector<size_t> transactions;
    for (const Place& place : places) {
        entries.push_back(place.entry);
        transactions.push_back(place.transaction);
    }
    RoutedSend routed =
        routeSend(std::vector<const DirectoryEntry*>(entries.begin(), entries.end()), requests, routing);
    std::string reason;
    const bool portOpen = routed.plan.mayUseModem() && openModemPort(reason);
    if (!portOpen && !reason.empty()) withoutModem(routed.plan, reason);
    LoggedProgress progress(requests.size());
    DeliveryContext context{progress};
    const std::vector<PageOutcome> pages = deliverPages(requests, routed.plan, context, progress);
    if (portOpen) serialRemove();
    // The desk program and `send` may have the modem between the gateway's
    // calls: a process keeps its lock until it ends otherwise.
    releaseDeviceLock();
    for (size_t i = 0; i < places.size() && i < pages.size(); ++i)
        combine(outcomes[places[i].transaction][places[i].recipient], pages[i],
                pages[i].result == PageResult::sent ? progress.carriers[i] : std::string());
    writeLogs(batch, entries, transactions, pages);
    return outcomes;
}

void DirectoryDelivery::addRequests(const SnppTransaction& transaction, size_t index,
                                    std::vector<SnppPageOutcome>& outcomes, std::vector<PageRequest>& requests,
                                    std::vector<Place>& places) const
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
