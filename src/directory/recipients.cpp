#include "directory/recipients.h"

int hasRecipientOfType(PagerType type)
{
    for (directoryCursor = directoryHead; directoryCursor; directoryCursor = directoryCursor->next)
        if (directoryCursor->pagerType == type && directoryCursor->selected != 0) return 1;
    return 0;
}

std::vector<DirectoryEntry*> selectedRecipients()
{
    std::vector<DirectoryEntry*> recipients;
    for (DirectoryEntry* entry = directoryHead; entry; entry = entry->next)
        if (entry->selected == 1) recipients.push_back(entry);
    return recipients;
}

int countRecipients()
{
    int count = 0;
    for (directoryCursor = directoryHead; directoryCursor; directoryCursor = directoryCursor->next)
        if (directoryCursor->selected == 1) ++count;
    return count;
}
