// The modem's own dial of Tone and Numeric pagers: the carrier of their
// pages. Its session needs a tone line and nothing else; each page is one
// call: the modem dials the pager and, for a Numeric one, keys in the
// digits of the message, then hangs up.
#pragma once

#include <cstddef>

#include "paging/carrier.h"
#include "paging/page_request.h"

PageCarrier& modemDialCarrier();

// The dial command for one pager: "AT DT ", the number, then for a Numeric
// pager ",,," the message's digits and "#", then ";" and CR. False for a
// Numeric pager when the message has no digit to send.
bool composePagerDialCommand(const PageRequest& request, char* command, size_t size);
