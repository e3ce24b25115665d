// The lookup of one To entry, shared by the memo screen's To field and the
// command line's recipients.
#include "common/text.h"
#include "directory/groups.h"
#include "directory/name_lookup.h"
#include "directory/recipients.h"

namespace {

void selectEveryone()
{
    for (DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next) entry->selected = 1;
}

// A name (from "A" upward) by its words, anything else by its pager number.
bool lookUpEntry(ToEntry& entry)
{
    if (entry.first[0] >= 'A') return findUserByName(entry.first, entry.middle, entry.last) == 1;
    return findPagerNumber(entry.first) != 0;
}

}  // namespace

ToEntryMatch resolveToEntry(ToEntry& entry)
{
    splitNameWords(entry.text, entry.first, entry.middle, entry.last, sizeof entry.first);
    if (sameTextIgnoringCase(entry.first, "all")) {
        selectEveryone();
        return ToEntryMatch::everyone;
    }
    if (lookUpEntry(entry)) return ToEntryMatch::user;
    if (selectGroupMembers(entry.text) > 0) return ToEntryMatch::group;
    return ToEntryMatch::nothing;
}
