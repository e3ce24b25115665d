// The send queue: memos held in memory for a later date and time, one
// QueueEntry per recipient, in the order of queueing from sendQueue.list. Each
// entry keeps its own copy of its recipient and of the text, so that the
// directory can be rebuilt (users added or deleted, one-off recipients
// dropped) while the entry waits. Nothing of the queue is written to disk.
#pragma once

#include <cstdint>

#include "directory/directory.h"

constexpr int queuedTextSize = 240;  // the memo's 239 characters and the terminator

struct QueueEntry {
    DirectoryEntry recipient;  // a copy of the user to page; its links are unused
    uint16_t month = 0;        // BCD, 0x01 to 0x12
    uint16_t day = 0;          // BCD
    uint16_t year = 0;         // the two typed digits in BCD: 90 to 99 are 19YY, 00 to 89 20YY
    int16_t hour = 0;          // as typed, 0 to 23
    int16_t minute = 0;
    char ampm[3] = {};  // the typed "AM" or "PM" in its own case, in either format; empty for a bare 24-hour time
    char text[queuedTextSize] = {};
    int16_t deleted = 0;  // marked in the delete mode of the list
    // A break stopped the run it was in before its page went: not sent again
    // while the clock is still in that minute (date and time), -1 when not held.
    int64_t heldInMinute = -1;
    // Its page was under way when a break stopped the run: it may have gone,
    // so it is not sent again; the next pass names it and drops it.
    bool interrupted = false;
    QueueEntry* next = nullptr;
    QueueEntry* prev = nullptr;
};

// The queue record. Written only by the functions below: entries come and
// go through them, and the list and the dispatcher mark them.
struct QueueRecord {
    QueueEntry* list = nullptr;  // the first entry, in the order of queueing
};

extern QueueRecord sendQueue;

// A zeroed entry, or null when memory is full.
QueueEntry* newQueueEntry();
void appendQueueEntry(QueueEntry* entry);

// Unlinks the entry from sendQueue.list without releasing it.
void unlinkQueueEntry(QueueEntry* entry);

// Unlinks and releases the entry. Returns the entry that becomes current: the
// one after it, else the one before it, else null.
QueueEntry* removeQueueEntry(QueueEntry* entry);

int queueLength();

// Against the clock's CurrentDateTime: -1 before today, 0 today, 1 later.
// The year is the entry's two digits in BCD, read with the two-digit window.
int compareWithToday(uint16_t year, uint16_t month, uint16_t day);
// The time of day against the clock's current hour and minute: -1 earlier,
// 0 this minute, 1 later. An "AM" or "PM" in either case makes a 12-hour time
// (12 AM is midnight, 12 PM noon, 13 to 23 stay); an empty one a 24-hour time.
int compareWithNow(int16_t hour, int16_t minute, const char* ampm);

// Today, and its time has come.
bool queueEntryDue(const QueueEntry& entry);

// The full name of a user that need not be in the directory (at least 60
// bytes), as composeFullName gives it.
void composeNameOf(const DirectoryEntry& user, char* name);

// Releases every entry: the queue as at process start.
void resetQueueState();
