// The queue's dispatcher, run from the idle main menu: the entries whose day
// is today and whose time has come go to the paging dispatcher as one batch,
// each its own recipient's page with its own text, and each leaves the queue
// once its outcome is known. The paging dispatcher gives due Alpha entries
// one call, and pages no more of them once the call has failed.
#pragma once

#include "queue/queue.h"

// One pass over the queue. A pass with nothing due reads only the clock.
// fromText is the From line that the log records for the pages sent.
void dispatchQueue(const char* fromText);
