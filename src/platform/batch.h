// The machine for runs without a terminal (quillbeam send under cron or
// systemd): the system clocks and the signals, no screen and no keyboard.
// The status line goes to standard error, one stamped line per text; a
// question for the operator is answered with Esc, as nobody is there.
#pragma once

#include <string>

#include "platform/backend.h"

enum class StatusReport {
    every,     // each status text as it is shown
    onFailure, // held, and written only when reportHeldStatus is called
};

// The batch backend (one per process); nullptr, with a message on standard
// error, when its signal pipe cannot be made.
Backend* createBatchBackend(StatusReport report);
// Writes the status texts held back so far that keep() accepts.
void reportHeldStatus(bool (*keep)(const std::string& text));
// One stamped line on standard error, whatever the report mode.
void reportError(const std::string& text);
