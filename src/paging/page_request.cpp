#include "paging/page_request.h"

PageRequest requestFor(const DirectoryEntry& recipient, const char* text)
{
    return {fullNameOf(recipient), recipient.pagerNumber, recipient.pagerType, text, 0};
}

bool dealtWith(const PageOutcome& outcome)
{
    return outcome.result == PageResult::sent || outcome.result == PageResult::refused;
}
