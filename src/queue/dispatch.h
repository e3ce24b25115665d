// The queue's dispatcher, run from the idle main menu: each entry whose day
// is today and whose time has come pages its own recipient with its own
// text, and leaves the queue once that attempt is over.
#pragma once

#include "queue/queue.h"

// One pass over the queue. A pass with nothing due reads only the clock.
// fromText is the From line that the log records for the pages sent.
void dispatchQueue(const char* fromText);

// Sends the due Alpha entries from the given one on, on one call to the host;
// each leaves the queue after its attempt, and the call is hung up at the end.
void sendDueAlphaEntries(QueueEntry* first, const char* fromText);
