#include "queue/queue.h"

#include "common/text.h"
#include "common/two_digit_year.h"
#include "directory/records.h"
#include "screen/clock.h"

QueueRecord sendQueue;

namespace {

int compareNumbers(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

int hourOfDay(int hour, const char* ampm)
{
    if (startsWithIgnoringCase(ampm, "PM") && hour < 12) return hour + 12;
    if (startsWithIgnoringCase(ampm, "AM") && hour == 12) return 0;
    return hour;
}

}  // namespace

QueueEntry* newQueueEntry() { return allocateRecord<QueueEntry>(); }

void appendQueueEntry(QueueEntry* entry) { appendRecord(sendQueue.list, entry); }

void unlinkQueueEntry(QueueEntry* entry)
{
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        sendQueue.list = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

QueueEntry* removeQueueEntry(QueueEntry* entry)
{
    QueueEntry* current = entry->next ? entry->next : entry->prev;
    unlinkQueueEntry(entry);
    delete entry;
    return current;
}

int queueLength()
{
    int n = 0;
    for (const QueueEntry* e = sendQueue.list; e; e = e->next) ++n;
    return n;
}

int compareWithToday(uint16_t year, uint16_t month, uint16_t day)
{
    const CurrentDateTimeRecord now = clockState.currentDateTime;  // one reading
    if (const int c = compareNumbers(fullYearFromTwoDigits(fromBcd(year)), fromBcd(now.year))) return c;
    if (const int c = compareNumbers(month, now.month)) return c;
    return compareNumbers(day, now.day);
}

int compareWithNow(int16_t hour, int16_t minute, const char* ampm)
{
    const CurrentDateTimeRecord now = clockState.currentDateTime;
    if (const int c = compareNumbers(hourOfDay(hour, ampm), now.hour)) return c;
    return compareNumbers(minute, now.minute);
}

bool queueEntryDue(const QueueEntry& entry)
{
    return compareWithToday(entry.year, entry.month, entry.day) == 0 &&
           compareWithNow(entry.hour, entry.minute, entry.ampm) <= 0;
}

void composeNameOf(const DirectoryEntry& user, char* name) { composeFullNameOf(user, name); }

void resetQueueState()
{
    while (sendQueue.list) removeQueueEntry(sendQueue.list);
    sendQueue = QueueRecord{};
}
