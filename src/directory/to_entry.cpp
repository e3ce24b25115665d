// The lookup of one To entry, shared by the memo screen's To field and the
// command line's recipients.
#include <cstring>

#include "directory/groups.h"
#include "directory/name_lookup.h"
#include "directory/recipients.h"

namespace {

constexpr size_t wordLength = sizeof(ToEntry::first) - 1;

const char* takeWord(const char* p, char* word)
{
    size_t n = 0;
    for (; *p && *p != ' '; ++p)
        if (n < wordLength) word[n++] = *p;
    word[n] = '\0';
    return p;
}

// One word is the first, two are first and last, three first, middle, last.
void splitEntry(ToEntry& entry)
{
    char words[3][sizeof(ToEntry::first)] = {};
    int count = 0;
    for (const char* p = entry.text; *p && count < 3;) {
        if (*p == ' ')
            ++p;
        else
            p = takeWord(p, words[count++]);
    }
    char* const targets[3][3] = {{entry.first}, {entry.first, entry.last}, {entry.first, entry.middle, entry.last}};
    for (int i = 0; i < count; ++i) std::strcpy(targets[count - 1][i], words[i]);
}

void selectEveryone()
{
    for (directoryCursor = directoryHead; directoryCursor; directoryCursor = directoryCursor->next)
        directoryCursor->selected = 1;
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
    splitEntry(entry);
    if (sameNameIgnoringCase(entry.first, "all")) {
        selectEveryone();
        return ToEntryMatch::everyone;
    }
    if (lookUpEntry(entry)) return ToEntryMatch::user;
    if (selectGroupMembers(entry.text) > 0) return ToEntryMatch::group;
    return ToEntryMatch::nothing;
}
