#include <cstring>
#include <string>

#include "common/text.h"
#include "directory/recipients.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr int lastEntryRow = 13;
constexpr int columnCount = 4;

int entryStartColumn(const ToFieldPlace& place) { return 15 * place.column + 11; }

// The To area below and right of the label, cleared when the entries start
// again in the first column and when the field is aborted.
void clearToArea(int firstRow) { clearArea(firstRow, 9, 14, 79); }

// Moves to the place of the next entry: one row down, or the top of the next
// column after row 13. 1 when the four columns were full and the area was
// cleared to start again in the first.
int advanceToNextEntry(ToFieldPlace& place)
{
    if (place.row < lastEntryRow) {
        ++place.row;
        return 0;
    }
    place.row = place.firstRow;
    if (++place.column < columnCount) return 0;
    place.column = 0;
    clearToArea(place.firstRow);
    return 1;
}

// A user typed again is offered for removal from the recipients.
void toggleRecipient(DirectoryEntry* user)
{
    if (!user->selected) {
        user->selected = 1;
        return;
    }
    saveCursorPosition();
    putText("User already on page list - Delete ?", 24, 0, screenAttribute());
    const int k = readKey();
    if (isYesKey(k)) user->selected = 0;
    clearStatusLine();
    restoreCursorPosition();
}

void takeEntry(ToEntry& entry, ToFieldPlace& place, ToEntryMatch match)
{
    if (match == ToEntryMatch::user) {
        toggleRecipient(userDirectory.cursor);
        return;
    }
    if (match == ToEntryMatch::group) return;
    const OneOffResult added = addOneOffRecipient(entry);
    if (added == OneOffResult::added) return;
    eraseToEntry(place);
    if (added == OneOffResult::memoryFull) {
        status("Memory full");
        beep();
    }
}

// ESC in an entry: on an empty one the operator may abort the field; 1 when
// so. Otherwise the next entry is typed in the same place.
int cancelEntry(ToFieldPlace& place, int startColumn)
{
    if (screenState.cursorRow != place.row || screenState.cursorCol != startColumn) {
        eraseToEntry(place);
        return 0;
    }
    if (!askAbort()) {
        --place.row;
        return 0;
    }
    clearSelectionMarks();
    clearToArea(place.firstRow);
    gotoRowCol(place.firstRow, 11);
    return 1;
}

}  // namespace

int editToField(int firstRow, int lineCount)
{
    putText("     TO: ", firstRow, 2, screenAttribute());
    ToFieldPlace place{firstRow, 0, firstRow - 1};
    cursorOn();
    for (;;) {
        if (advanceToNextEntry(place)) lineCount = 0;
        const int startColumn = entryStartColumn(place);
        gotoRowCol(place.row, startColumn);
        ToEntry entry;
        if (editField(entry.text, 40, key::enter) < 0) {
            if (cancelEntry(place, startColumn)) return -1;
            continue;
        }
        ++lineCount;
        if (!entry.text[0]) return lineCount;
        const ToEntryMatch match = resolveToEntry(entry);
        if (match == ToEntryMatch::everyone) return lineCount;
        takeEntry(entry, place, match);
    }
}

void eraseToEntry(ToFieldPlace& place)
{
    cursorOff();
    const int from = 15 * place.column + 10;
    // A long entry may have wrapped to column 2 of the rows below.
    for (int row = place.row; row <= screenState.cursorRow; ++row) {
        const int left = row == place.row ? from : 2;
        const int right = row == screenState.cursorRow ? screenState.cursorCol : 78;
        if (right > left)
            putText(std::string(static_cast<size_t>(right - left), ' ').c_str(), row, left, screenAttribute());
    }
    gotoRowCol(place.row, from);
    cursorOn();
    --place.row;
    clearStatusLine();
}
