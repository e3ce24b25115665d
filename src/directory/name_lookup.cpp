/*
 * Walks the directory from its head and stops at the first entry that fits the typed words.
 * userNamed does the search and rearranges the caller's buffers; findUserByName adds only the move
 * of the shared cursor, which becomes null when no entry fits.
 */
#include "directory/name_lookup.h"

#include <cstring>

#include "common/text.h"
#include "directory/directory.h"
#include "screen/fields.h"

namespace {

bool matchesOneWord(const DirectoryEntry& entry, const char* word)
{
    return sameTextIgnoringCase(entry.lastName, word) || sameTextIgnoringCase(entry.firstName, word);
}

bool matchesFullName(const DirectoryEntry& entry, const char* first, const char* middle, const char* last)
{
    return sameTextIgnoringCase(entry.lastName, last) && sameTextIgnoringCase(entry.firstName, first) &&
           (!middle[0] || sameTextIgnoringCase(entry.middleName, middle));
}

bool matches(const DirectoryEntry& entry, const char* first, const char* middle, const char* last, bool oneWord)
{
    // Tested before the digit case, so a lone word of digits is compared with names and not with
    // pager numbers.
    if (oneWord) return matchesOneWord(entry, last);
    if (isDigit(first[0])) return std::strcmp(entry.pagerNumber, first) == 0;
    return matchesFullName(entry, first, middle, last);
}

}  // namespace

DirectoryEntry* userNamed(char* first, char* middle, char* last)
{
    const bool oneWord = !last[0];
    // For "anna" alone, last becomes "anna" here and first is emptied after the search.
    if (oneWord) std::strcpy(last, first);
    DirectoryEntry* user = userDirectory.head;
    while (user && !matches(*user, first, middle, last, oneWord)) user = user->next;
    if (std::strcmp(last, first) == 0) first[0] = '\0';
    return user;
}

int findUserByName(char* first, char* middle, char* last)
{
    userDirectory.cursor = userNamed(first, middle, last);
    return userDirectory.cursor ? 1 : 0;
}
