// The gateway's delivery: each SNPP transaction's recipients looked up as
// the memo's To field looks them up, their pages routed as `quillbeam send`
// routes them (carriers.conf's routes with fall-back, or by pager type
// without the file), the modem's port taken under its lock only when some
// page may need it, the transactions sent meanwhile joining the sessions
// that are open, and the message log written.
#pragma once

#include <string>
#include <vector>

#include "gateway/gateway_server.h"
#include "paging/carriers_file.h"
#include "paging/page_request.h"
#include "paging/send_routes.h"

class DirectoryDelivery final : public GatewayDelivery {
public:
    // The file read at the gateway's start, kept for its run (a file with
    // errors never gets here: the gateway does not start).
    explicit DirectoryDelivery(CarriersFile carriers);

    SnppRecipientCheck resolveRecipient(const std::string& recipient) override;
    ProgramClock clock() override;
    void deliver(const std::vector<SnppTransaction>& batch, BatchFeed& feed) override;

private:
    size_t textLimitOf(const std::vector<DirectoryEntry*>& entries) const;

    CarriersFile carriers;
    SendRouting routing;
};
