// The ways a page can go, one carrier each (TAP over the modem, the modem's
// own dial of Tone and Numeric pagers), behind one interface, and the paging
// record: the table of routes that says which carrier takes the pages of each
// pager type, and what else paging keeps from one Send to the next.
//
// A carrier opens a session for one delivery: begin (reset, dial, log on,
// or nothing), deliver one request at a time, end (hang up). A new carrier
// is one class and a route; the dispatcher and every front end stay as they
// are. A carrier's outcome tells a refusal (the pager's company said no)
// from a failure of the line or the host, so that a route may one day fall
// back to another carrier on failure alone.
#pragma once

#include <cstdint>
#include <functional>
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

// The routes as at start-up, in the order the dispatcher opens their
// carriers: Alpha by TAP over the modem, then Numeric and Tone by the modem's dial.
std::vector<CarrierRoute> modemRoutes();

struct Carrier;

// What a line of carriers.conf made: its carrier, or why there is none.
struct CarrierMade {
    std::unique_ptr<PageCarrier> carrier;  // null: the line's carrier cannot be had
    std::string reason;                    // why not, for the operator
};

// Makes the carrier a line of carriers.conf stands for.
using CarrierMaker = std::function<CarrierMade(const Carrier&)>;

// What paging keeps from one Send to the next. Written only by paging's own
// functions: routePagerType, setCarrierMaker, readCarriersForScreen and
// forgetCarriersWarning, and the WCTP carrier's sessions.
struct PagingRecord {
    // The routes by pager type, in the order the dispatcher opens their carriers.
    std::vector<CarrierRoute> routes = modemRoutes();
    // Makes the carriers of carriers.conf other than the modem; empty: makeCarrier.
    CarrierMaker carrierMaker;
    bool carriersWarned = false;   // the warning of readable passwords was shown this run
    uint32_t wctpPagesPosted = 0;  // numbers the WCTP pages of this run for their messageIDs
};

extern PagingRecord paging;

// The carrier for the pager type, nullptr when no route takes it.
PageCarrier* carrierFor(PagerType type);
// Sends the pages of the type by the carrier from now on; the route keeps its
// place in the table, a new one goes last.
void routePagerType(PagerType type, PageCarrier& carrier);
