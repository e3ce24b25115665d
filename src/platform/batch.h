// The machine for runs without a terminal (quillbeam send under cron or
// systemd): the system clocks and the signals, no screen and no keyboard.
// The status line goes to standard error, one stamped line per text; a
// question for the operator is answered with Esc, as nobody is there.
#pragma once

#include <string>

#include "platform/backend.h"

enum class StatusReport {
    every,      // each status text as it is shown
    onFailure,  // held, and the troubles written only when reportHeldTroubles is called
};

// The batch backend (one per process); nullptr, with a message on standard
// error, when its signal pipe cannot be made.
Backend* createBatchBackend(StatusReport report);
// A status text of a run: written at once, or held with -q. A trouble is a
// text that says why something did not go; every status line that reaches
// the backend on its own (a prompt, a device's error) is one.
void reportStatus(const std::string& text, bool trouble);
// Writes the troubles held back so far.
void reportHeldTroubles();
// One stamped line on standard error, whatever the report mode.
void reportError(const std::string& text);

// A server ends in its own order: from now on the first signal that would
// end the process is only noted (the wait returns as for any event), and a
// second one ends it at once.
void deferTerminateSignals();
// The signal noted, 0 while none came.
int deferredTerminateSignal();
