// Shared by the queue's tests: the program's clock set to a moment, queue
// entries made as the QUEUE command makes them, and the queue read back.
#pragma once

#include <string>
#include <vector>

#include "common/settings_record.h"
#include "directory/directory.h"
#include "platform/clock.h"
#include "queue/queue.h"
#include "screen/clock.h"

// The program's clock and CurrentDateTime at that moment (seconds 0).
inline void setProgramClock(int year, int month, int day, int hour, int minute)
{
    setDosDate(year, month, day);
    setDosTime(hour, minute, 0);
    refreshClock();
}

// An entry for a copy of the user, due at the BCD date and the time.
inline QueueEntry* queueFor(const DirectoryEntry& user, uint16_t month, uint16_t day, uint16_t year, int hour,
                            int minute, const char* ampm, const char* text)
{
    QueueEntry* entry = newQueueEntry();
    entry->recipient = user;
    entry->recipient.prev = entry->recipient.next = nullptr;
    entry->month = month;
    entry->day = day;
    entry->year = year;
    entry->hour = static_cast<int16_t>(hour);
    entry->minute = static_cast<int16_t>(minute);
    copyField(entry->ampm, ampm);
    copyField(entry->text, text);
    appendQueueEntry(entry);
    return entry;
}

inline DirectoryEntry makeUser(const char* first, const char* last, const char* number, PagerType type)
{
    DirectoryEntry user;
    copyField(user.firstName, first);
    copyField(user.lastName, last);
    copyField(user.pagerNumber, number);
    user.pagerType = type;
    return user;
}

// The queue's recipients' first names and texts, in queue order.
inline std::vector<std::string> queuedNames()
{
    std::vector<std::string> names;
    for (const QueueEntry* e = sendQueue.list; e; e = e->next) names.push_back(e->recipient.firstName);
    return names;
}
