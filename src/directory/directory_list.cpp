#include "directory/directory_list.h"

#include <cstring>
#include <string>

#include "directory/directory.h"
#include "directory/phone_number.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr int lastListRow = 22;
constexpr const char* exitHint = "Strike Enter key to exit - cursor up and down keys to scroll";

void waitForEnter()
{
    while (readKey() != key::enter) beep();
}

void showEmptyDirectory()
{
    showStatus("NO DIRECTORY ENTRIES", 0, 0, screenAttribute());
    status(exitHint);
    waitForEnter();
}

void drawFirstPage(int mode)
{
    int row = 0;
    for (directoryCursor = directoryHead; directoryCursor && row <= lastListRow; directoryCursor = directoryCursor->next)
        showDirectoryLine(row++, mode);
}

void showListHint(int mode)
{
    if (mode == directoryDeleteMode)
        status((std::string("D to delete entry ") + exitHint).c_str());
    else
        status(exitHint);
}

// Up or Down: on the list's edge row the rows scroll and the new current
// entry is drawn there; at the first or last entry the edge row beeps.
void moveCurrentEntry(int& row, int mode, bool down)
{
    DirectoryEntry* target = down ? directoryCursor->next : directoryCursor->prev;
    const int edgeRow = down ? lastListRow : 0;
    if (row != edgeRow) {
        if (target) {
            directoryCursor = target;
            row += down ? 1 : -1;
            gotoRowCol(row, 0);
        }
        return;
    }
    if (!target) {
        beep();
        return;
    }
    if (down)
        scrollListUp(1, screenAttribute());
    else
        scrollListDown(1, screenAttribute());
    directoryCursor = target;
    cursorOff();
    showDirectoryLine(edgeRow, mode);
    gotoRowCol(edgeRow, 0);
    cursorOn();
}

void toggleDeleteMark(int row)
{
    directoryCursor->deleted = directoryCursor->deleted ? 0 : 1;
    if (directoryCursor->deleted)
        putText("D", row, 0, promptAttribute());
    else
        putText(" ", row, 0, screenAttribute());
    gotoRowCol(row, 0);
}

// USER.IDX is rewritten only when the delete list marked someone, so that a
// look that deletes nothing keeps the file as it is.
bool anyEntryMarkedDeleted()
{
    for (const DirectoryEntry* entry = directoryHead; entry; entry = entry->next)
        if (entry->deleted) return true;
    return false;
}

// Reads keys until Enter, moving the current entry with the cursor.
void browseEntries(int mode)
{
    int row = 0;
    for (;;) {
        const int k = readKey();
        if (k == key::enter) return;
        if (k == extendedKey(scan::up) || k == extendedKey(scan::down)) {
            moveCurrentEntry(row, mode, k == extendedKey(scan::down));
        } else if (k >= 0x100) {
            // other extended keys are ignored
        } else if (mode == directoryDeleteMode && (k == 'D' || k == 'd')) {
            toggleDeleteMark(row);
        } else {
            beep();
        }
    }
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
        showEmptyDirectory();
        restoreScreen();
        return;
    }
    drawFirstPage(mode);
    showListHint(mode);
    gotoRowCol(0, 0);
    cursorOn();
    directoryCursor = directoryHead;
    browseEntries(mode);
    int saved = 1;
    if (mode == directoryDeleteMode && anyEntryMarkedDeleted()) {
        saved = saveDirectory();
        reloadDirectory();
    }
    restoreScreen();
    // The restored screen covers the status line: the failure must stay in view.
    if (saved < 0) status("ERROR DELETING FILE");
}
