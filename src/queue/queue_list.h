// The queue on screen: every entry with its recipient, date, time and text,
// scrolled one line at a time; in delete mode the entries marked "D" leave
// the queue when the list is left.
#pragma once

#include "queue/queue.h"

constexpr int queueListMode = 0;
constexpr int queueDeleteMode = 1;

void listQueue(int mode);

// Draws the entry on the row: name at column 3, date and time at column 31,
// the start of the text at column 52, and the "D" of a marked entry in delete mode.
void showQueueLine(const QueueEntry& entry, int row, int mode);
