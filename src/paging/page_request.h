// One page to one pager, and what became of it: the values that every front
// end (the memo's Send, the queue, `quillbeam send`) hands the dispatcher
// and reads back, whichever carrier takes the page.
#pragma once

#include <string>

#include "directory/directory.h"

struct PageRequest {
    std::string name;         // the recipient's display name
    std::string pagerNumber;  // as stored
    PagerType pagerType = 0;
    std::string text;
    // Requests with the same number are one message: a carrier with
    // transactions (TAP) sends them in one, with one count of failures.
    int message = 0;
    // Goes before the pages of its carrier not yet sent, even those handed
    // in before it (SNPP's LEVE 0).
    bool urgent = false;
};

enum class PageResult : uint8_t {
    failed,   // not delivered: the line, the modem or the host failed
    sent,     // the carrier took the page
    refused,  // the pager's company answered that it will not take it
};

struct PageOutcome {
    PageResult result = PageResult::failed;
    std::string reason;     // what the operator was shown, empty for a page sent
    std::string reference;  // the carrier's own reference for the page, where it gives one
    // A failure that no other carrier would mend (a WCTP 5xx answer): the
    // route tries no further carrier. Other failures of the line or the host
    // fall back along the route.
    bool permanent = false;
};

// A request for the directory entry (or a copy of one) with the text.
PageRequest requestFor(const DirectoryEntry& recipient, const char* text);

// Taken by the carrier or refused by it: the page is dealt with, and the log
// records it.
bool dealtWith(const PageOutcome& outcome);
