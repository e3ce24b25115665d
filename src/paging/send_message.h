// The Send command: the modem made ready, each recipient's page delivered by
// its carrier through the dispatcher, the log written. The memo screen's
// Send and `quillbeam send` run it; the queue hands its entries to the
// dispatcher itself.
#pragma once

#include <string>
#include <vector>

#include "directory/directory.h"
#include "paging/page_request.h"
#include "paging/progress.h"
#include "paging/send_routes.h"

enum class SendResult {
    delivered,      // the modem was ready and every page went its way (each outcome says how)
    modemNotReady,  // the Send ended before any page: nothing was dialled and nothing logged
};

struct SentMessage {
    SendResult result = SendResult::modemNotReady;
    std::vector<PageOutcome> outcomes;  // one for each recipient, in their order
};

// Pages each recipient with the text. The modem is made ready first unless
// every page goes by a carrier without it; the log's mark is set on each
// recipient whose page was dealt with while logging is on, and the log then
// records fromText beside the text. Each page goes by the routing's carriers
// (by default the routes by pager type).
SentMessage sendMessage(const std::vector<DirectoryEntry*>& recipients, const char* text, const char* fromText,
                        ProgressSink& progress, const SendRouting& routing = {});

enum class ModemReadiness {
    ready,
    givenUp,  // the operator gave up at the power prompt
    silent,   // it did not answer the initialisation command ("Modem not responding")
};

// The modem switched on, reset, given the initialisation command and the
// operator's own string.
ModemReadiness readyTheModem(ProgressSink& progress);
// The modem's check for `quillbeam carriers`: it answers its reset and
// initialisation. Nothing is dialled: a call to the host costs a call.
CarrierCheck checkModem(ProgressSink& progress);
// Why no page could go when the modem was not ready, as an outcome's reason.
std::string modemNotReadyReason(ModemReadiness readiness);

// carriers.conf read for a Send of the full-screen program. False when it
// cannot be read: nothing may go through it, and its first error is on the
// status line. A warning that others may read its passwords is shown once a run.
bool readCarriersForScreen(CarriersFile& file);
// The next readCarriersForScreen shows the warning again (for a new run's tests).
void forgetCarriersWarning();
// The routing of a Send by the file: its routes, or without it the routes by pager type.
SendRouting routingOf(const CarriersFile& file);
