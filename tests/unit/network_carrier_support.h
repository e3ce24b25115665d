// What the tests of the carriers over TCP share: a carrier line built in
// place, progress recorded as status texts, and one delivery run through a
// carrier's session as the dispatcher runs it.
#pragma once

#include <string>
#include <vector>

#include "paging/carrier.h"
#include "paging/carriers_file.h"

// Every event's status text, in order.
class RecordedProgress final : public ProgressSink {
public:
    void report(const Progress& progress) override
    {
        if (const std::optional<std::string> text = statusTextOf(progress)) texts.push_back(*text);
    }
    bool saw(const std::string& text) const
    {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }
    std::vector<std::string> texts;
};

inline Carrier carrierLine(const char* name, CarrierKind kind, const char* host, uint16_t port)
{
    Carrier c;
    c.name = name;
    c.address.kind = kind;
    c.address.host = host;
    c.address.port = port;
    c.line = 1;
    return c;
}

inline PageRequest pageTo(const char* number, const char* text, int message = 0)
{
    PageRequest r;
    r.name = std::string("Pager ") + number;
    r.pagerNumber = number;
    r.pagerType = 'A';
    r.text = text;
    r.message = message;
    return r;
}

// What became of a delivery: the session's opening, each outcome, the state after.
struct DeliveryRun {
    SessionState begun;
    std::vector<PageOutcome> outcomes;
    SessionState after;
};

// Begins a session, delivers the pages while it stays open, ends it.
inline DeliveryRun deliverThrough(PageCarrier& carrier, DeliveryContext& context, const std::vector<PageRequest>& pages)
{
    DeliveryRun run;
    auto session = carrier.openSession(context);
    run.begun = session->begin();
    for (const PageRequest& page : pages) {
        if (!session->state().open) break;
        run.outcomes.push_back(session->deliver(page));
    }
    run.after = session->state();
    session->end();
    return run;
}
