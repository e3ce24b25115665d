#include "queue/dispatch.h"

#include <memory>

#include "comm/serial_port.h"
#include "directory/directory.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/page_transaction.h"
#include "paging/send_message.h"
#include "paging/tone_pages.h"
#include "screen/scoped_flag.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

namespace {

// An entry taken out of the queue before its delivery: it is released when
// the attempt ends, by returning or by a break, so no page goes out twice.
using TakenEntry = std::unique_ptr<QueueEntry>;

TakenEntry takeEntry(QueueEntry* entry)
{
    unlinkQueueEntry(entry);
    return TakenEntry(entry);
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

bool dueAlpha(const QueueEntry& e) { return e.recipient.pagerType == pagerAlpha && queueEntryDue(e); }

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
    const TakenEntry taken = takeEntry(entry);
    SoleRecipient sole(taken->recipient);
    sendToneNumericPages(taken->text);
    writeLogOf(taken->text, fromText);
    return following;
}

}  // namespace

void sendDueAlphaEntries(QueueEntry* first, const char* fromText)
{
    // keepConnection is 1 only while a run of Alpha entries is sent.
    const ScopedFlag<uint8_t> keptCall(keepConnection, 1, 0);
    hostCallUp = 0;
    QueueEntry* following = first->next;
    {
        const TakenEntry taken = takeEntry(first);
        sendFirstAlphaEntry(*taken, fromText);
    }
    // A call that did not come up, or that the host ended, carries no more
    // pages: the rest of the run leaves the queue with the failure still on
    // the status line.
    for (QueueEntry* e = nextDueAlpha(following); e; e = nextDueAlpha(following)) {
        following = e->next;
        const TakenEntry taken = takeEntry(e);
        if (hostCallUp == 1) sendFurtherAlphaEntry(*taken, fromText);
    }
    hangUp();
    hostCallUp = 0;
}

void dispatchQueue(const char* fromText)
{
    bool sent = false;
    for (QueueEntry* e = queueList; e;) {
        if (!queueEntryDue(*e)) {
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
    if (sent) cursorOff();
}
