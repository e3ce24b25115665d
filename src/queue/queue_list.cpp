#include "queue/queue_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "screen/settings_record.h"
#include "screen/text.h"

namespace {

constexpr int lastListRow = 22;
constexpr int shownTextLength = 25;
constexpr const char* exitHint = "Strike Enter key to exit - cursor up and down keys to scroll";

// Where the list stands: the current entry and its row.
struct ListPlace {
    QueueEntry* current = nullptr;
    int row = 0;
};

void waitForEnter()
{
    while (readKey() != key::enter) beep();
}

void showEmptyQueue()
{
    showStatus("NO ENTRIES IN THE QUEUE", 0, 0, screenAttribute());
    status(exitHint);
    waitForEnter();
}

void drawFirstPage(int mode)
{
    int row = 0;
    for (const QueueEntry* e = queueList; e && row <= lastListRow; e = e->next) showQueueLine(*e, row++, mode);
}

void showListHint(int mode)
{
    if (mode == queueDeleteMode)
        status((std::string("D to delete entry ") + exitHint).c_str());
    else
        status(exitHint);
}

// The date in the order of the date format, the time, and its am/pm, in capitals.
std::string dueText(const QueueEntry& e)
{
    const unsigned first = settings.dateFormat == 0 ? e.month : e.day;
    const unsigned second = settings.dateFormat == 0 ? e.day : e.month;
    char text[40];
    std::snprintf(text, sizeof text, "%X/%X/%02X   %d:%02d %s", first, second, static_cast<unsigned>(e.year), e.hour,
                  e.minute, e.ampm);
    std::string due = text;
    for (char& c : due) c = upcaseChar(c);
    return due;
}

// The start of the text on one row: a line break shows as a blank.
std::string textStart(const QueueEntry& e)
{
    std::string start(e.text, strnlen(e.text, shownTextLength));
    for (char& c : start)
        if (c == '\n' || c == '\r') c = ' ';
    return start;
}

// Up or Down: on the list's edge row the rows scroll and the new current
// entry is drawn there; at the first or last entry the edge row beeps.
void moveCurrentEntry(ListPlace& place, int mode, bool down)
{
    QueueEntry* target = down ? place.current->next : place.current->prev;
    const int edgeRow = down ? lastListRow : 0;
    if (place.row != edgeRow) {
        if (target) {
            place.current = target;
            place.row += down ? 1 : -1;
            gotoRowCol(place.row, 0);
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
    place.current = target;
    cursorOff();
    showQueueLine(*target, edgeRow, mode);
    gotoRowCol(edgeRow, 0);
    cursorOn();
}

void toggleDeleteMark(const ListPlace& place)
{
    place.current->deleted = place.current->deleted ? 0 : 1;
    if (place.current->deleted)
        putText("D", place.row, 0, promptAttribute());
    else
        putText(" ", place.row, 0, screenAttribute());
    gotoRowCol(place.row, 0);
}

// Reads keys until Enter, moving the current entry with the cursor.
void browseEntries(int mode)
{
    ListPlace place{queueList, 0};
    for (;;) {
        const int k = readKey();
        if (k == key::enter) return;
        if (k == extendedKey(scan::up) || k == extendedKey(scan::down)) {
            moveCurrentEntry(place, mode, k == extendedKey(scan::down));
        } else if (k >= 0x100) {
            // other extended keys are ignored
        } else if (mode == queueDeleteMode && (k == 'D' || k == 'd')) {
            toggleDeleteMark(place);
        } else {
            beep();
        }
    }
}

void removeMarkedEntries()
{
    for (QueueEntry* e = queueList; e;) {
        QueueEntry* const following = e->next;
        if (e->deleted == 1) removeQueueEntry(e);
        e = following;
    }
}

}  // namespace

void showQueueLine(const QueueEntry& entry, int row, int mode)
{
    char fullName[64];
    composeNameOf(entry.recipient, fullName);
    const char* name = fullName[0] == ' ' ? fullName + 1 : fullName;
    putText(("   " + std::string(name).substr(0, 30)).c_str(), row, 0, screenAttribute());
    putText(dueText(entry).c_str(), row, 31, screenAttribute());
    putText(textStart(entry).c_str(), row, 52, screenAttribute());
    if (mode == queueDeleteMode && entry.deleted) putText("D", row, 0, promptAttribute());
}

void listQueue(int mode)
{
    clockSuppressed = 1;
    saveScreen();
    clearScreen();
    if (!queueList) {
        showEmptyQueue();
    } else {
        drawFirstPage(mode);
        showListHint(mode);
        gotoRowCol(0, 0);
        cursorOn();
        browseEntries(mode);
        if (mode == queueDeleteMode) removeMarkedEntries();
    }
    restoreScreen();
    cursorOff();
}
