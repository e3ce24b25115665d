// SIGINT and SIGTERM as a stop request that the simulator's loops read
// between their waits.
#pragma once

#include <signal.h>

// Set once SIGINT or SIGTERM has come.
bool stopRequested();

// Blocks SIGINT and SIGTERM and answers the mask to wait in with ppoll,
// which lets them in only there, so a stop request cannot slip in between
// the check of stopRequested and the wait. SIGPIPE is ignored.
sigset_t catchStopSignals();
