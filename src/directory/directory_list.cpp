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
    for (const DirectoryEntry* entry = directoryHead; entry; entry = entry->next)
        if (entry->deleted) return true;
    return false;
}

}  // namespace

void showDirectoryLine(int row, int mode)
{
    char fullName[60];
    composeFullName(fullName);
    const char* name = fullName[0] == ' ' ? fullName + 1 : fullName;
    const std::string line = "   " + std::string(name).substr(0, 30);
    putText(line.c_str(), row, 0, screenAttribute());
    char number[15];
    formatPhoneNumber(number, directoryCursor->pagerNumber);
    putText(number, row, 30, screenAttribute());
    putText(pagerTypeWord(directoryCursor->pagerType), row, 45, screenAttribute());
    if (mode == directoryDeleteMode && directoryCursor->deleted) putText("D", row, 0, promptAttribute());
}

void listDirectory(int mode)
{
    saveScreen();
    clearScreen();
    if (!directoryHead) {
        showEmptyList("NO DIRECTORY ENTRIES");
        restoreScreen();
        return;
    }
    // A row is drawn from directoryCursor, which follows the list's cursor.
    browseList(directoryHead, directoryCursor, mode == directoryDeleteMode, [mode](DirectoryEntry& entry, int row) {
        directoryCursor = &entry;
        showDirectoryLine(row, mode);
    });
    int saved = 1;
    if (mode == directoryDeleteMode && anyEntryMarkedDeleted()) {
        saved = saveDirectory();
        reloadDirectory();
    }
    restoreScreen();
    // The restored screen covers the status line: the failure must stay in view.
    if (saved < 0) status("ERROR DELETING FILE");
}
