#include "queue/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "output/message_log.h"
#include "paging/dispatcher.h"
#include "paging/progress.h"
#include "paging/send_message.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace {

constexpr size_t statusWidth = 79;

// The clock's minute, date included: what a held entry waits to see pass.
int64_t clockMinute()
{
    const CurrentDateTimeRecord now = clockState.currentDateTime;  // one reading
    return int64_t{now.year} << 32 | int64_t{now.month} << 24 | int64_t{now.day} << 16 | now.hour << 8 | now.minute;
}

// Due, and neither under way when a break struck nor held in this minute
// after one.
bool dueNow(const QueueEntry& e) { return !e.interrupted && e.heldInMinute != clockMinute() && queueEntryDue(e); }

std::vector<QueueEntry*> dueEntries()
{
    std::vector<QueueEntry*> due;
    for (QueueEntry* e = sendQueue.list; e; e = e->next)
        if (dueNow(*e)) due.push_back(e);
    return due;
}

// Each entry is a message of its own: on TAP its own transaction, so that
// one entry given up does not give up the next on the same call.
std::vector<PageRequest> requestsOf(const std::vector<QueueEntry*>& entries)
{
    std::vector<PageRequest> requests;
    for (size_t i = 0; i < entries.size(); ++i) {
        requests.push_back(requestFor(entries[i]->recipient, entries[i]->text));
        requests.back().message = static_cast<int>(i);
    }
    return requests;
}

// A page that went (or was refused) is logged with its own text, its
// recipient's copy standing alone.
void logEntry(QueueEntry& entry, const char* fromText)
{
    entry.recipient.next = nullptr;
    entry.recipient.delivered = 1;
    writeMessageLogOf(&entry.recipient, entry.text, fromText);
}

// The due entries of one pass on their way: each leaves the queue as soon
// as its outcome is known, whatever it is, so no page goes out twice.
class QueueRun final : public DeliveryObserver {
public:
    QueueRun(std::vector<QueueEntry*> queued, const char* from) : entries(std::move(queued)), fromText(from) {}

    void underWay(size_t index) override { current = index; }

    void delivered(size_t index, const PageOutcome& outcome) override
    {
        unlinkQueueEntry(entries[index]);
        const std::unique_ptr<QueueEntry> taken(entries[index]);
        entries[index] = nullptr;
        if (settings.logEnabled == 1 && dealtWith(outcome)) logEntry(*taken, fromText);
    }

    // A break stopped the run. The page under way may have gone: its entry
    // is marked for the next pass to name. The entries not yet sent wait for
    // the clock's next minute, so that the run is not dialled again at once.
    void stopByBreak()
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i]) continue;
            if (i == current)
                entries[i]->interrupted = true;
            else
                entries[i]->heldInMinute = clockMinute();
        }
    }

private:
    std::vector<QueueEntry*> entries;  // null once out of the queue
    const char* fromText;
    size_t current = SIZE_MAX;
};

// Tells the operator which page a break interrupted, and drops its entry.
void dropInterruptedEntries()
{
    for (QueueEntry* e = sendQueue.list; e;) {
        if (!e->interrupted) {
            e = e->next;
            continue;
        }
        std::string notice = "Queue stopped by Break - page to " + fullNameOf(e->recipient) + " may not have gone";
        notice.resize(std::min(notice.size(), statusWidth));
        status(notice.c_str());
        QueueEntry* const following = e->next;
        removeQueueEntry(e);
        e = following;
    }
}

}  // namespace

void dispatchQueue(const char* fromText)
{
    dropInterruptedEntries();
    std::vector<QueueEntry*> due = dueEntries();
    if (due.empty()) return;
    // Nothing goes through a carriers.conf that cannot be read: the entries wait for it to be mended.
    CarriersFile carriers;
    if (!readCarriersForScreen(carriers)) return;
    const std::vector<PageRequest> requests = requestsOf(due);
    std::vector<const DirectoryEntry*> recipients;
    recipients.reserve(due.size());
    for (const QueueEntry* e : due) recipients.push_back(&e->recipient);
    const RoutedSend routed = routeSend(recipients, requests, routingOf(carriers));
    StatusLineProgress statusLine;
    DeliveryContext context{statusLine};
    QueueRun run(std::move(due), fromText);
    try {
        deliverPages(requests, routed.plan, context, run);
    } catch (const BreakRestart&) {
        run.stopByBreak();
        throw;  // on to the main loop's restart point
    }
    cursorOff();
}
