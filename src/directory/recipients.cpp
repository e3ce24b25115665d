/*
 * Answers questions about the recipients by walking the directory afresh on each call, so a
 * changed mark shows at once.
 */
#include "directory/recipients.h"

int hasRecipientOfType(PagerType type)
{
    // A reference, so the loop moves the shared cursor itself and leaves it null when nothing
    // matches.
    DirectoryEntry*& cursor = userDirectory.cursor;
    for (cursor = userDirectory.head; cursor; cursor = cursor->next)
        if (cursor->pagerType == type && cursor->selected != 0) return 1;
    return 0;
}

std::vector<DirectoryEntry*> selectedRecipients()
{
    std::vector<DirectoryEntry*> recipients;
    for (DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next)
        if (entry->selected == 1) recipients.push_back(entry);
    return recipients;
}

int countRecipients()
{
    int count = 0;
    for (const DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next)
        if (entry->selected == 1) ++count;
    return count;
}
