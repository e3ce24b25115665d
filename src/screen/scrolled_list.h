// The full-screen list of linked records (the users, the queue): one record a
// row on rows 0 to 22, the cursor on the current one. Up and Down move it; on
// the top or bottom row they scroll the rows a line, and past the first or
// last record they beep. In the delete mode D marks or unmarks a record.
#pragma once

#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

constexpr int lastListRow = 22;

// The text of an empty list on the top row and the hint on the status line,
// until Enter is struck.
void showEmptyList(const char* text);
// The status line's hint; the delete mode's names the D key too.
void showListHint(bool deleteMode);
// Scrolls rows 0 to 22 a line, up (Down was struck) or down, freeing the edge row.
void scrollListRows(bool down);
// The "D" of a marked record at the start of its row, or a blank; the cursor there.
void showDeleteMark(bool marked, int row);

// drawRow(record, row) draws one record; the records from the first fill the rows.
template <class Record, class DrawRow>
void drawListPage(Record* first, DrawRow drawRow)
{
    int row = 0;
    for (Record* record = first; record && row <= lastListRow; record = record->next) drawRow(*record, row++);
}

// Up or Down: on the list's edge row the rows scroll and the new current
// record is drawn there; at the first or last record the edge row beeps.
template <class Record, class DrawRow>
void moveListCursor(Record*& current, int& row, bool down, DrawRow drawRow)
{
    Record* const target = down ? current->next : current->prev;
    const int edgeRow = down ? lastListRow : 0;
    if (row != edgeRow) {
        if (target) {
            current = target;
            row += down ? 1 : -1;
            gotoRowCol(row, 0);
        }
        return;
    }
    if (!target) {
        beep();
        return;
    }
    scrollListRows(down);
    current = target;
    cursorOff();
    drawRow(*target, edgeRow);
    gotoRowCol(edgeRow, 0);
    cursorOn();
}

// Shows the list from its first record with current on the top row, and reads
// keys until Enter, current following the cursor.
template <class Record, class DrawRow>
void browseList(Record* first, Record*& current, bool deleteMode, DrawRow drawRow)
{
    drawListPage(first, drawRow);
    showListHint(deleteMode);
    gotoRowCol(0, 0);
    cursorOn();
    current = first;
    int row = 0;
    for (;;) {
        const int k = readKey();
        if (k == key::enter) return;
        if (k == extendedKey(scan::up) || k == extendedKey(scan::down)) {
            moveListCursor(current, row, k == extendedKey(scan::down), drawRow);
        } else if (k >= 0x100) {
            // other extended keys are ignored
        } else if (deleteMode && (k == 'D' || k == 'd')) {
            current->deleted = current->deleted ? 0 : 1;
            showDeleteMark(current->deleted, row);
        } else {
            beep();
        }
    }
}
