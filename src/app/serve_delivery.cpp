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
        entries.push_back(userDirectory.cursor);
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

// The transaction's log: one record for each of its pagers whose page was dealt with.
void writeLog(const std::string& text, const std::string& from, const std::vector<DirectoryEntry*>& dealtWith)
{
    if (settings.logEnabled != 1 || dealtWith.empty()) return;
    for (DirectoryEntry* e = userDirectory.head; e; e = e->next) e->delivered = 0;
    for (DirectoryEntry* entry : dealtWith) entry->delivered = 1;
    writeMessageLog(text.c_str(), from.c_str());
}

// One batch in delivery: its transactions' pages, one request per pager,
// those of the transactions that join it meanwhile, and each transaction
// answered as soon as its last page is through. Each status text goes to
// standard error as a stamped line, as `send` writes them; the carrier that
// sent each page is kept for the gateway's log.
class ServeBatch final : public ProgressSink, public DeliveryObserver, public Latecomers {
public:
    ServeBatch(const SendRouting& sendRouting, BatchFeed& batchFeed) : routing(sendRouting), feed(batchFeed) {}

    void add(const SnppTransaction& transaction)
    {
        Pages pages = pagesOf(transaction, transactions.size());
        for (size_t p = 0; p < pages.requests.size(); ++p) {
            requests.push_back(pages.requests[p]);
            entries.push_back(pages.places[p].entry);
        }
        keep(transaction, std::move(pages));
    }

    // The batch's pages routed, the modem's port opened when some route may use it.
    void route()
    {
        routed = routeSend(std::vector<const DirectoryEntry*>(entries.begin(), entries.end()), requests, routing);
        std::string reason;
        portOpen = routed.plan.mayUseModem() && openModemPort(reason);
        if (!portOpen && !reason.empty()) withoutModem(routed.plan, reason);
    }

    void deliver()
    {
        finishThoseWithoutPages(0);
        DeliveryContext context{*this};
        deliverPages(requests, routed.plan, context, *this, this);
        if (portOpen) serialRemove();
    }

    void report(const Progress& progress) override
    {
        if (progress.kind == ProgressKind::sent && current < carriers.size())
            carriers[current] = std::string(progress.carrier);
        if (const std::optional<std::string> text = statusTextOf(progress)) reportStatus(*text, false);
    }
    // The dispatcher tells of a page under way before its carrier reports on it.
    void underWay(size_t index) override { current = index; }

    void delivered(size_t index, const PageOutcome& page) override
    {
        if (index >= places.size()) return;
        const Place& place = places[index];
        Transaction& transaction = transactions[place.transaction];
        combine(transaction.outcomes[place.recipient], page,
                page.result == PageResult::sent ? carriers[index] : std::string());
        if (dealtWith(page)) transaction.dealtWith.push_back(place.entry);
        if (--transaction.pagesLeft == 0) finish(place.transaction);
    }

    // A transaction sent meanwhile joins when each of its pages goes first by
    // a session that is open, and by no carrier the batch cannot have.
    std::vector<JoiningRequest> join(const std::function<bool(size_t)>& takesPages) override
    {
        std::vector<JoiningRequest> joining;
        const size_t firstNew = transactions.size();
        feed.takeLatecomers([&](const SnppTransaction& transaction) {
            Pages pages = pagesOf(transaction, transactions.size());
            std::vector<std::vector<size_t>> routes;
            for (size_t p = 0; p < pages.requests.size(); ++p) {
                std::optional<std::vector<size_t>> route =
                    routeInPlan(*pages.places[p].entry, pages.requests[p], routing, routed.plan);
                if (!route || route->empty() || !takesPages(route->front()) || needsClosedModem(*route)) return false;
                routes.push_back(std::move(*route));
            }
            for (size_t p = 0; p < pages.requests.size(); ++p)
                joining.push_back({pages.requests[p], std::move(routes[p])});
            keep(transaction, std::move(pages));
            return true;
        });
        finishThoseWithoutPages(firstNew);
        return joining;
    }

private:
    struct Place {
        size_t transaction = 0;
        size_t recipient = 0;
        DirectoryEntry* entry = nullptr;
    };
    struct Pages {
        std::vector<PageRequest> requests;
        std::vector<Place> places;
        std::vector<SnppPageOutcome> outcomes;  // one for each recipient
    };
    struct Transaction {
        std::string text, from;  // for the log
        std::vector<SnppPageOutcome> outcomes;
        std::vector<DirectoryEntry*> dealtWith;
        size_t pagesLeft = 0;
    };

    // One request per pager of the transaction's recipients; a pager named twice is paged once.
    static Pages pagesOf(const SnppTransaction& transaction, size_t index)
    {
        Pages pages;
        std::vector<DirectoryEntry*> paged;
        for (size_t r = 0; r < transaction.recipients.size(); ++r) {
            pages.outcomes.push_back({transaction.recipients[r], SnppPageResult::sent, ""});
            const std::vector<DirectoryEntry*> found = entriesFor(transaction.recipients[r]);
            if (found.empty())
                pages.outcomes.back() = {transaction.recipients[r], SnppPageResult::failed, "no such recipient"};
            for (DirectoryEntry* entry : found) {
                if (std::find(paged.begin(), paged.end(), entry) != paged.end()) continue;
                paged.push_back(entry);
                PageRequest request = requestFor(*entry, transaction.text.c_str());
                request.message = static_cast<int>(index);
                request.urgent = transaction.level == 0;
                pages.requests.push_back(std::move(request));
                pages.places.push_back({index, r, entry});
            }
        }
        return pages;
    }

    void keep(const SnppTransaction& source, Pages pages)
    {
        Transaction transaction;
        transaction.text = source.text;
        transaction.from = source.callerId;
        transaction.outcomes = std::move(pages.outcomes);
        transaction.pagesLeft = pages.places.size();
        transactions.push_back(std::move(transaction));
        places.insert(places.end(), pages.places.begin(), pages.places.end());
        carriers.resize(places.size());
    }

    bool needsClosedModem(const std::vector<size_t>& route) const
    {
        if (portOpen) return false;
        return std::any_of(route.begin(), route.end(), [this](size_t c) {
            const PageCarrier* carrier = routed.plan.carriers[c].carrier;
            return carrier && carrier->usesModem();
        });
    }

    void finishThoseWithoutPages(size_t from)
    {
        for (size_t t = from; t < transactions.size(); ++t)
            if (transactions[t].pagesLeft == 0) finish(t);
    }

    void finish(size_t t)
    {
        writeLog(transactions[t].text, transactions[t].from, transactions[t].dealtWith);
        feed.finished(t, transactions[t].outcomes);
    }

    const SendRouting& routing;
    BatchFeed& feed;
    RoutedSend routed;
    bool portOpen = false;
    std::vector<PageRequest> requests;  // the batch's own
    std::vector<DirectoryEntry*> entries;
    std::vector<Transaction> transactions;
    std::vector<Place> places;          // for each request, latecomers' too
    std::vector<std::string> carriers;  // for each request: the named carrier that sent it, or empty
    size_t current = 0;
};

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
// them all, and for the transactions that join it) by the routes, the log
// written for each transaction with its caller as the From line.
void DirectoryDelivery::deliver(const std::vector<SnppTransaction>& batch, BatchFeed& feed)
{
    ServeBatch serving(routing, feed);
    for (const SnppTransaction& transaction : batch) serving.add(transaction);
    serving.route();
    serving.deliver();
    // The desk program and `send` may have the modem between the gateway's
    // calls: a process keeps its lock until it ends otherwise.
    releaseDeviceLock();
}
