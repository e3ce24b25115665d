// The ways a page can go, one carrier each (TAP over the modem, the modem's
// own dial of Tone and Numeric pagers), behind one interface, and the table
// of routes that says which carrier takes the pages of each pager type.
//
// A carrier opens a session for one delivery: begin (reset, dial, log on,
// or nothing), deliver one request at a time, end (hang up). A new carrier
// is one class and a route; the dispatcher and every front end stay as they
// are. A carrier's outcome tells a refusal (the pager's company said no)
// from a failure of the line or the host, so that a route may one day fall
// back to another carrier on failure alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "paging/page_request.h"
#include "paging/progress.h"

// What the sessions of one delivery share.
struct DeliveryContext {
    ProgressSink& progress;
    // The modem has been switched on, reset and initialised in this delivery:
    // the Send command does it first, or the first session that needs it.
    bool modemReady = false;
};

// Whether a session can carry pages and, when it cannot, why: the text the
// operator was shown, which becomes the reason of each page it does not carry.
struct SessionState {
    bool open = false;
    std::string reason;
};

class CarrierSession {
public:
    virtual ~CarrierSession() = default;
    virtual SessionState begin() = 0;
    virtual PageOutcome deliver(const PageRequest& request) = 0;
    // After begin and each delivery: closed once the session can carry no more.
    virtual SessionState state() const = 0;
    // Ends the session, whether begin opened it or not.
    virtual void end() = 0;

protected:
    CarrierSession() = default;
    CarrierSession(const CarrierSession&) = default;
    CarrierSession& operator=(const CarrierSession&) = default;
};

// What `quillbeam carriers` reports of one carrier: whether it answered, and
// what it said or why it did not.
struct CarrierCheck {
    bool answered = false;
    std::string state;
};

class PageCarrier {
public:
    virtual ~PageCarrier() = default;
    // Connects, reads the greeting or the logon and ends politely, sending no page.
    virtual CarrierCheck check(DeliveryContext&) { return {false, "cannot be checked"}; }
    virtual std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) = 0;
    // Whether its pages go through the modem, which is then made ready first.
    virtual bool usesModem() const = 0;

protected:
    PageCarrier() = default;
    PageCarrier(const PageCarrier&) = default;
    PageCarrier& operator=(const PageCarrier&) = default;
};

struct CarrierRoute {
    PagerType pagerType;
    PageCarrier* carrier;
};

// The routes in the order the dispatcher opens their carriers: Alpha by TAP
// over the modem, then Numeric and Tone by the modem's dial.
struct CarrierRoutes {
    std::vector<CarrierRoute> routes;
};

extern CarrierRoutes carrierRoutes;

// The carrier for the pager type, nullptr when no route takes it.
PageCarrier* carrierFor(PagerType type);
// Sends the pages of the type by the carrier from now on; the route keeps its
// place in the table, a new one goes last.
void routePagerType(PagerType type, PageCarrier& carrier);
// The routes as at start-up.
void resetCarrierRoutes();
