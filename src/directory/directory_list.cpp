#include "directory/directory_list.h"

#include <cstring>
#include <string>

#include "directory/directory.h"
#include "directory/phone_number.h"
#include "screen/screen.h"
#include "screen/scrolled_list.h"

namespace {

// USER.IDX is rewritten only when the delete list marked someone, so that a
// look that deletes nothing keeps the file as it is.
bool anyEntryMarkedDeleted()
{
    for (const DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next)
        if (entry->deleted) return true;
    return false;
}

}  // namespace

void showDirectoryLine(int row, int mode)
{
    const DirectoryEntry& entry = *userDirectory.cursor;
    char fullName[60];
    composeFullNameOf(entry, fullName);
    const char* name = fullName[0] == ' ' ? fullName + 1 : fullName;
    const std::string line = "   " + std::string(name).substr(0, 30);
    putText(line.c_str(), row, 0, screenAttribute());
    char number[15];
    formatPhoneNumber(number, entry.pagerNumber);
    putText(number, row, 30, screenAttribute());
    putText(pagerTypeWord(entry.pagerType), row, 45, screenAttribute());
    if (mode == directoryDeleteMode && entry.deleted) putText("D", row, 0, promptAttribute());
}

void listDirectory(int mode)
{
    saveScreen();
    clearScreen();
    if (!userDirectory.head) {
        showEmptyList("NO DIRECTORY ENTRIES");
        restoreScreen();
        return;
    }
    // A row is drawn from the directory's cursor, which follows the list's.
    browseList(userDirectory.head, userDirectory.cursor, mode == directoryDeleteMode,
               [mode](DirectoryEntry& entry, int row) {
                   userDirectory.cursor = &entry;
                   showDirectoryLine(row, mode);
               });
    DirectorySave saved = DirectorySave::written;
    if (mode == directoryDeleteMode && anyEntryMarkedDeleted()) {
        saved = saveDirectory();
        reloadDirectory();
    }
    restoreScreen();
    // The restored screen covers the status line: the failure must stay in view.
    if (saved == DirectorySave::failed) status("ERROR DELETING FILE");
}
