// The WCTP carrier: a carriers.conf line `wctp+https://HOST[:PORT]/PATH`
// (or `wctp+http://`) as a PageCarrier. A session is one HttpSession, so the
// pages of one Send share a connection; each page is one POST of a
// wctp-SubmitRequest (with code=) or wctp-SubmitClientMessage (without).
//
// Outcomes: Success is sent, with the trackingNumber as the reference; a 4xx
// answer is refused; every other answer is a failure. A failure falls back
// along the route (permanent = false) only when another carrier cannot make a
// duplicate of it: a 6xx answer (the carrier says it took nothing and is
// down for now) or a request that never reached the server. A 5xx answer, an
// HTTP error, an answer that is not WCTP and a time-out after the request
// went out are final: the carrier may have the page, and the operator is
// told so rather than the pager getting it twice.
#pragma once

#include "paging/carrier_factory.h"

struct Carrier;

// The carrier the line describes, or why it cannot be had (no sender=).
CarrierMade makeWctpCarrier(const Carrier& config);
