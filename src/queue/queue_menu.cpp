#include "queue/queue_menu.h"

#include <cstdio>
#include <cstring>

#include "common/settings_record.h"
#include "directory/directory.h"
#include "platform/keyboard.h"
#include "queue/due_time.h"
#include "queue/queue.h"
#include "queue/queue_list.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr int entryWidth = 9;
// The prompt is cut so that the typed entry stays on the status line.
constexpr int promptRoom = 80 - 1 - entryWidth;
constexpr const char* blanks79 = "                                                                               ";

struct DueWhen {
    DueDate date;
    DueTime time;
};

DirectoryEntry* nextSelected(DirectoryEntry* from)
{
    while (from && from->selected != 1) from = from->next;
    return from;
}

void drawQueueMenu()
{
    putText(blanks79, 22, 0, screenAttribute());
    putText(blanks79, 23, 0, screenAttribute());
    queueKeyBar();
}

// The prompt and the recipient's name on the status line, the entry read
// after them: 1 with the text, -1 when Esc was struck.
int promptForEntry(const char* prompt, const DirectoryEntry& recipient, char* text)
{
    char name[64];
    composeNameOf(recipient, name);
    char line[promptRoom + 1];
    std::snprintf(line, sizeof line, "%s %s", prompt, name);
    status(line);
    gotoRowCol(24, static_cast<int>(std::strlen(line)) + 1);
    cursorOn();
    return editField(text, entryWidth, key::enter);
}

void refuseEntry(const char* what)
{
    char line[80];
    std::snprintf(line, sizeof line, "%s Strike Any Key When Ready ...", what);
    status(line);
    beep();
    readKey();
}

// Prompts until accept(text) takes the typed entry, refusing each other one:
// 1, or -1 when the operator gave up.
template <class Accept>
int askEntry(const char* prompt, const DirectoryEntry& recipient, const char* refusal, Accept accept)
{
    for (;;) {
        char text[entryWidth + 1];
        if (promptForEntry(prompt, recipient, text) == -1) {
            if (askAbort()) return -1;
            continue;
        }
        cursorOff();
        if (accept(text)) return 1;
        refuseEntry(refusal);
    }
}

// 1 with a legal date, -1 when the operator gave up.
int askDate(const DirectoryEntry& recipient, DueDate& date)
{
    const char* prompt = settings.dateFormat == 0 ? "Enter date (MM/DD/YY) to send the message to"
                                                  : "Enter date (DD/MM/YY) to send the message to";
    return askEntry(prompt, recipient, "Illegal date entered", [&](const char* text) {
        return readDueDate(text, settings.dateFormat, date) == 1 &&
               compareWithToday(date.year, date.month, date.day) >= 0;
    });
}

// 1 with a legal time (later than now when the date is today), -1 when the
// operator gave up.
int askTime(const DirectoryEntry& recipient, const DueDate& date, DueTime& time)
{
    const char* prompt = settings.timeFormat == 0 ? "Enter time (HH:MM (am or pm)) to send the message to"
                                                  : "Enter time (HH:MM) to send the message to";
    const bool today = compareWithToday(date.year, date.month, date.day) == 0;
    return askEntry(prompt, recipient, "Illegal time entered", [&](const char* text) {
        return readDueTime(text, settings.timeFormat, time) == 1 &&
               (!today || compareWithNow(time.hour, time.minute, time.ampm) == 1);
    });
}

int askWhen(const DirectoryEntry& recipient, DueWhen& when)
{
    if (askDate(recipient, when.date) == -1) return -1;
    return askTime(recipient, when.date, when.time);
}

// 1 when the entry was queued, 0 when memory is full.
int queueFor(const DirectoryEntry& recipient, const DueWhen& when, const char* text)
{
    QueueEntry* entry = newQueueEntry();
    if (!entry) {
        status("Memory full");
        beep();
        return 0;
    }
    entry->recipient = recipient;
    entry->recipient.prev = entry->recipient.next = nullptr;
    entry->recipient.delivered = 0;
    entry->month = when.date.month;
    entry->day = when.date.day;
    entry->year = when.date.year;
    entry->hour = when.time.hour;
    entry->minute = when.time.minute;
    std::memcpy(entry->ampm, when.time.ampm, sizeof entry->ampm);
    copyField(entry->text, text);
    appendQueueEntry(entry);
    return 1;
}

bool askSameForAll()
{
    const char* question = "Make all entries in the queue the same date and time (Y or N)";
    status(question);
    gotoRowCol(24, static_cast<int>(std::strlen(question)) + 1);
    cursorOn();
    const int k = readKey();
    cursorOff();
    clearStatusLine();
    return isYesKey(k);
}

}  // namespace

void queueMenu(const char* memoText)
{
    drawQueueMenu();
    for (;;) {
        switch (readCommandKey()) {
        case scan::f1: queueMessage(memoText); break;
        case scan::f2:
            listQueue(queueListMode);
            queueKeyBar();
            break;
        case scan::f3:
            listQueue(queueDeleteMode);
            queueKeyBar();
            break;
        case scan::f4: return;
        default: beep(); break;
        }
    }
}

void queueMessage(const char* memoText)
{
    DirectoryEntry* recipient = nextSelected(userDirectory.head);
    if (!recipient) return;
    DueWhen when;
    bool asked = false, sameForAll = false;
    for (;;) {
        if (!sameForAll && askWhen(*recipient, when) == -1) return;
        if (queueFor(*recipient, when, memoText) == 0) return;
        recipient = nextSelected(recipient->next);
        if (!recipient) break;
        if (!asked) {
            asked = true;
            sameForAll = askSameForAll();
        }
    }
    status(asked ? "Messages Queued" : "Message Queued");
    cursorOff();
}
