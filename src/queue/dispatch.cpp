#include "queue/dispatch.h"

#include <memory>

#include "comm/serial_port.h"
#include "directory/directory.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/page_transaction.h"
#include "paging/send_message.h"
#include "paging/host_reply.h"
#include "paging/tone_pages.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/scoped_flag.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

namespace {

// An entry taken out of the queue before its delivery: it is released when
// the attempt ends, so no page goes out twice.
using TakenEntry = std::unique_ptr<QueueEntry>;

TakenEntry takeEntry(QueueEntry* entry)
{
    unlinkQueueEntry(entry);
    return TakenEntry(entry);
}

// The clock's minute, date included: what a held entry waits to see pass.
int64_t clockMinute()
{
    const CurrentDateTimeRecord now = currentDateTime;  // one reading
    return int64_t{now.year} << 32 | int64_t{now.month} << 24 | int64_t{now.day} << 16 | now.hour << 8 | now.minute;
}

// Due, and neither under way when a break struck nor held in this minute
// after one.
bool dueNow(const QueueEntry& e) { return !e.interrupted && e.heldInMinute != clockMinute() && queueEntryDue(e); }

// Runs the delivery of a taken entry. A break during it puts the entry back,
// marked, for the next pass to name: whether its page went is not known.
template <typename Delivery>
void deliverTaken(TakenEntry taken, Delivery deliver)
{
    try {
        deliver(*taken);
    } catch (const BreakRestart&) {
        taken->interrupted = true;
        appendQueueEntry(taken.release());
        throw;
    }
}

// After a break the entries it left due wait for the clock's next minute,
// so that the break stops the run instead of dialling it again at once.
void holdDueEntries()
{
    for (QueueEntry* e = queueList; e; e = e->next)
        if (dueNow(*e)) e->heldInMinute = clockMinute();
}

// Tells the operator which page a break interrupted, and drops its entry.
void dropInterruptedEntries()
{
    for (QueueEntry* e = queueList; e;) {
        if (!e->interrupted) {
            e = e->next;
            continue;
        }
        char name[64];
        composeNameOf(e->recipient, name);
        showComposedStatus("Queue stopped by Break - page to ", name, " may not have gone");
        QueueEntry* const following = e->next;
        removeQueueEntry(e);
        e = following;
    }
}

// For the length of one delivery the directory is the entry's own recipient
// alone, selected: the Send code pages exactly that user, and the real
// directory with its selected and delivered marks stays as it was.
class SoleRecipient {
public:
    explicit SoleRecipient(DirectoryEntry& recipient) : keptHead(directoryHead), keptCursor(directoryCursor)
    {
        recipient.prev = recipient.next = nullptr;
        recipient.selected = 1;
        recipient.delivered = 0;
        directoryHead = directoryCursor = &recipient;
    }
    ~SoleRecipient()
    {
        directoryHead = keptHead;
        directoryCursor = keptCursor;
    }
    SoleRecipient(const SoleRecipient&) = delete;
    SoleRecipient& operator=(const SoleRecipient&) = delete;

private:
    DirectoryEntry* keptHead;
    DirectoryEntry* keptCursor;
};

bool dueAlpha(const QueueEntry& e) { return e.recipient.pagerType == pagerAlpha && dueNow(e); }

QueueEntry* nextDueAlpha(QueueEntry* from)
{
    while (from && !dueAlpha(*from)) from = from->next;
    return from;
}

void writeLogOf(const char* text, const char* fromText)
{
    if (settings.logEnabled == 1) writeMessageLog(text, fromText);
}

// The first entry of a run: the whole Send command, which dials and logs on
// and leaves the call up.
void sendFirstAlphaEntry(QueueEntry& entry, const char* fromText)
{
    SoleRecipient sole(entry.recipient);
    sendMessage(entry.text, fromText);
}

// A further entry on the call already up.
void sendFurtherAlphaEntry(QueueEntry& entry, const char* fromText)
{
    SoleRecipient sole(entry.recipient);
    runPageTransaction(entry.text);
    writeLogOf(entry.text, fromText);
}

// Returns the entry that followed this one.
QueueEntry* sendToneNumericEntry(QueueEntry* entry, const char* fromText)
{
    QueueEntry* const following = entry->next;
    deliverTaken(takeEntry(entry), [fromText](QueueEntry& taken) {
        SoleRecipient sole(taken.recipient);
        sendToneNumericPages(taken.text);
        writeLogOf(taken.text, fromText);
    });
    return following;
}

}  // namespace

void sendDueAlphaEntries(QueueEntry* first, const char* fromText)
{
    // keepConnection is 1 only while a run of Alpha entries is sent.
    const ScopedFlag<uint8_t> keptCall(keepConnection, 1, 0);
    hostCallUp = 0;
    QueueEntry* following = first->next;
    deliverTaken(takeEntry(first), [fromText](QueueEntry& taken) { sendFirstAlphaEntry(taken, fromText); });
    // A call that did not come up, or that the host ended, carries no more
    // pages: the rest of the run leaves the queue with the failure still on
    // the status line.
    for (QueueEntry* e = nextDueAlpha(following); e; e = nextDueAlpha(following)) {
        following = e->next;
        deliverTaken(takeEntry(e), [fromText](QueueEntry& taken) {
            if (hostCallUp == 1) sendFurtherAlphaEntry(taken, fromText);
        });
    }
    hangUp();
    hostCallUp = 0;
}

void dispatchQueue(const char* fromText)
{
    dropInterruptedEntries();
    bool sent = false;
    try {
        for (QueueEntry* e = queueList; e;) {
            if (!dueNow(*e)) {
                e = e->next;
                continue;
            }
            sent = true;
            if (e->recipient.pagerType == pagerAlpha) {
                sendDueAlphaEntries(e, fromText);
                e = queueList;
            } else {
                e = sendToneNumericEntry(e, fromText);
            }
        }
    } catch (const BreakRestart&) {
        holdDueEntries();
        throw;  // on to the main loop's restart point
    }
    if (sent) cursorOff();
}
