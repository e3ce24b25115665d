#include "queue/queue_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings_record.h"
#include "common/text.h"
#include "screen/clock.h"
#include "screen/screen.h"
#include "screen/scrolled_list.h"

namespace {

constexpr int shownTextLength = 25;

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

void removeMarkedEntries()
{
    for (QueueEntry* e = sendQueue.list; e;) {
        QueueEntry* const following = e->next;
        if (e->deleted == 1) removeQueueEntry(e);
        e = following;
    }
}

}  // namespace

void showQueueLine(const QueueEntry& entry, int row, int mode)
{
    char fullName[64];
    composeNameOf(entry.recipient, fullName);  // as composed: an empty first name leaves its blank
    putText(("   " + std::string(fullName).substr(0, 30)).c_str(), row, 0, screenAttribute());
    putText(dueText(entry).c_str(), row, 31, screenAttribute());
    putText(textStart(entry).c_str(), row, 52, screenAttribute());
    if (mode == queueDeleteMode && entry.deleted) putText("D", row, 0, promptAttribute());
}

void listQueue(int mode)
{
    // Held after the list too: the main menu shows the clock again when the
    // list returns, the memo's command loop when the QUEUE menu is left.
    holdClockStill();
    saveScreen();
    clearScreen();
    if (!sendQueue.list) {
        showEmptyList("NO ENTRIES IN THE QUEUE");
    } else {
        QueueEntry* current = nullptr;
        browseList(sendQueue.list, current, mode == queueDeleteMode,
                   [mode](const QueueEntry& entry, int row) { showQueueLine(entry, row, mode); });
        if (mode == queueDeleteMode) removeMarkedEntries();
    }
    restoreScreen();
    cursorOff();
}
