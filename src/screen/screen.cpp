/*
 * Writes characters and attributes into the cells of video and moves the hardware cursor after the
 * logical one in screenState. Text goes from putText or showStatus through gotoRowCol and putChar
 * to storeCell, which drops whatever falls outside the page. Scrolling, saving and repainting work
 * on the cells directly and leave both cursors alone. The saved screen and the saved cursor are
 * single slots, so a second save replaces the first.
 */
#include "screen/screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/settings_record.h"
#include "platform/backend.h"
#include "platform/video.h"
#include "screen/header_rows.h"

ScreenState screenState;

namespace {

constexpr uint8_t boxTopLeft = 0xC9, boxHorizontal = 0xCD, boxTopRight = 0xBB;
constexpr uint8_t boxVertical = 0xBA, boxBottomLeft = 0xC8, boxBottomRight = 0xBC;
constexpr const char* blanks79 = "                                                                               ";

// Linear cell index of (row, col); columns past 79 address the next row.
int cellIndex(int row, int col) { return row * screenCols + col; }

void storeCell(int index, uint8_t ch, uint8_t attr)
{
    if (index < 0 || index >= screenCells) return;  // beyond page 0: dropped
    video.cells[static_cast<size_t>(index)] = Cell{ch, attr};
}

void setHardwareCursor(int row, int col)
{
    video.cursorRow = row;
    video.cursorCol = col;
}

void putBoxChar(uint8_t ch) { putChar(static_cast<char>(ch), screenAttribute(), true); }

}  // namespace

TextAttribute screenAttribute() { return settings.screenAttribute; }
// The screen's background becomes the foreground on light grey, with the intensity bit forced on:
// 0x17 gives 0x78 | 0x01 = 0x79.
TextAttribute promptAttribute() { return 0x78 | (settings.screenAttribute >> 4); }
TextAttribute blinkingPromptAttribute() { return 0xF8 | (settings.screenAttribute >> 4); }

int detectVideoMode() { return video.mode7 ? 0 : 1; }

void initCursorShape() { screenState.cursorEndLine = video.mode7 ? 13 : 7; }

void readVideoMode()
{
    screenState.colourDisplay = detectVideoMode();
    initCursorShape();
}

// Five header lines give a message area from row 8 and a header end at row 6.
void setHeaderLines(int lines)
{
    screenState.messageAreaTop = static_cast<int8_t>(lines + 3);
    screenState.headerEndRow = static_cast<int8_t>(lines + 1);
}

void selectDisplayPage(int) {}  // only page 0 exists

void saveDosCursor() { screenState.dosCursor = {video.cursorRow, video.cursorCol, video.cursorStart, video.cursorEnd}; }

// Moves the hardware cursor alone; the next gotoRowCol or putChar sets it from the logical cursor
// again.
void restoreDosCursor()
{
    setHardwareCursor(screenState.dosCursor.row, screenState.dosCursor.col);
    video.cursorStart = screenState.dosCursor.start;
    video.cursorEnd = screenState.dosCursor.end;
}

void cursorOn()
{
    video.cursorStart = 0;
    video.cursorEnd = screenState.cursorEndLine;
}

void cursorOff()
{
    // Bit 5 of the start line turns the text cursor off.
    video.cursorStart = 0x20;
    video.cursorEnd = 0;
}

void gotoRowCol(int row, int col)
{
    screenState.cursorRow = static_cast<int8_t>(row);
    screenState.cursorCol = static_cast<int8_t>(col);
    setHardwareCursor(screenState.cursorRow, screenState.cursorCol);
}

// Advancing past column 79 does not change the row: the cell index runs on, so row 5, column 80 is
// cell 480, the start of row 6. A line break stops at row 24 and scrolls nothing.
void putChar(char ch, TextAttribute attr, bool advance)
{
    if (ch == '\n') {
        if (screenState.cursorRow < 24) ++screenState.cursorRow;
        screenState.cursorCol = screenState.newlineMargin ? 2 : 0;
    } else {
        storeCell(cellIndex(screenState.cursorRow, screenState.cursorCol), static_cast<uint8_t>(ch), attr);
        if (advance) ++screenState.cursorCol;
    }
    setHardwareCursor(screenState.cursorRow, screenState.cursorCol);
}

// Keeps its own row and column and handles line breaks itself, so they return to column 0 whatever
// newlineMargin says. On row 24 a break is skipped and the text runs on.
void putText(const char* text, int row, int col, TextAttribute attr)
{
    for (const char* p = text; *p; ++p) {
        gotoRowCol(row, col);
        if (*p == '\n') {
            if (screenState.cursorRow < 24) {
                ++row;
                col = 0;
            }
            continue;
        }
        putChar(*p, attr, true);
        ++col;
    }
}

// Blanks row 24 even when the text goes to another row, and puts the logical cursor back, so a
// message can appear while a field is being edited.
void showStatus(const char* text, int row, int col, TextAttribute attr)
{
    const int8_t keptRow = screenState.cursorRow, keptCol = screenState.cursorCol;
    gotoRowCol(24, 0);
    for (int i = 0; i < 80; ++i) putChar(' ', attr, true);
    for (const char* p = text; *p; ++p) {
        gotoRowCol(row, col);
        putChar(*p, attr, true);
        ++col;
    }
    gotoRowCol(keptRow, keptCol);
    if (row == 24) reportStatusText(text);
}

void putNumber(int16_t value, int row, int col, TextAttribute attr)
{
    // At most six characters of number and seven blanks fit in 16 bytes; the blanks wipe the rest
    // of a longer number shown there before.
    char text[16];
    std::snprintf(text, sizeof text, "%d       ", value);
    putText(text, row, col, attr);
}

void clearScreen()
{
    const uint8_t attr = screenAttribute();
    for (Cell& cell : video.cells) cell = Cell{' ', attr};
    // Only the logical cursor goes home here; the hardware cursor follows with the next gotoRowCol
    // or putChar.
    screenState.cursorRow = 0;
    screenState.cursorCol = 0;
}

// Clears a run of cells, not a rectangle: (3, 10) to (5, 20) is cells 250 to 420, with all of row
// 4. That can erase the frame's sides, so the frame is redrawn, which also moves the cursor.
void clearArea(int top, int left, int bottom, int right)
{
    const int first = cellIndex(top, left);
    int last = cellIndex(bottom, right);
    if (last >= screenCells) last = screenCells - 1;
    for (int i = first; i <= last; ++i) storeCell(i, ' ', screenAttribute());
    mainFrame();
}

// top and bottom are the first and last rows inside the box, while left is the border's own column
// and the right border stands at right + 1. mainFrame's (1, 0, 20, 78) therefore draws on rows 0
// to 21 and columns 0 to 79.
void drawBox(int top, int left, int bottom, int right)
{
    gotoRowCol(top - 1, left);
    putBoxChar(boxTopLeft);
    for (int i = 0; i < right - left; ++i) putBoxChar(boxHorizontal);
    putBoxChar(boxTopRight);
    for (int r = top; r <= bottom; ++r) {
        gotoRowCol(r, left);
        putBoxChar(boxVertical);
        gotoRowCol(r, right + 1);
        putBoxChar(boxVertical);
    }
    gotoRowCol(bottom + 1, left);
    putBoxChar(boxBottomLeft);
    for (int i = 0; i < right - left; ++i) putBoxChar(boxHorizontal);
    putBoxChar(boxBottomRight);
}

void mainFrame() { drawBox(1, 0, 20, 78); }

void saveScreen() { screenState.savedScreen = video.cells; }

void restoreScreen() { video.cells = screenState.savedScreen; }

void scrollListUp(int lines, TextAttribute attr)
{
    constexpr int windowRows = 23;                             // rows 0 to 22
    if (lines <= 0 || lines > windowRows) lines = windowRows;  // 0 or too many blanks the whole window
    // Goes from the top down, so that each row is read before it is overwritten. With lines = 1,
    // row 0 takes row 1 and row 22 becomes blank.
    for (int r = 0; r < windowRows; ++r)
        for (int c = 0; c < screenCols; ++c)
            videoCell(r, c) = r + lines < windowRows ? videoCell(r + lines, c) : Cell{' ', attr};
}

void scrollListDown(int lines, TextAttribute attr)
{
    constexpr int windowRows = 23;
    if (lines <= 0 || lines > windowRows) lines = windowRows;
    // Goes from the bottom up for the same reason: row 22 takes row 21 before row 21 changes.
    for (int r = windowRows - 1; r >= 0; --r)
        for (int c = 0; c < screenCols; ++c)
            videoCell(r, c) = r - lines >= 0 ? videoCell(r - lines, c) : Cell{' ', attr};
}

// Reads at the hardware cursor, not the logical one.
char readScreenChar()
{
    const int index = cellIndex(video.cursorRow, video.cursorCol);
    return index >= 0 && index < screenCells ? static_cast<char>(video.cells[static_cast<size_t>(index)].ch) : ' ';
}

void saveCursorPosition()
{
    screenState.savedRow = video.cursorRow;
    screenState.savedCol = video.cursorCol;
}

void restoreCursorPosition() { gotoRowCol(screenState.savedRow, screenState.savedCol); }

void paintScreenAttribute(TextAttribute attr)
{
    for (Cell& cell : video.cells) cell.attr = attr;
}

// Replaces characters only: the attribute passed is ignored, each cell keeps its colours, and
// neither cursor moves.
void putChars(const char* text, TextAttribute, int row, int col)
{
    for (int i = cellIndex(row, col); *text; ++text, ++i)
        if (i >= 0 && i < screenCells) video.cells[static_cast<size_t>(i)].ch = static_cast<uint8_t>(*text);
}

void paintAttributes(TextAttribute attr, int count)
{
    // Starts one cell before the cursor and paints count + 1 cells: at (2, 10) with count 3,
    // columns 9 to 12.
    const int start = cellIndex(screenState.cursorRow, screenState.cursorCol) - 1;
    for (int i = start; i <= start + count; ++i)
        if (i >= 0 && i < screenCells) video.cells[static_cast<size_t>(i)].attr = attr;
}

void clearStatusLine() { showStatus(blanks79, 24, 0, screenAttribute()); }

void status(const char* text) { showStatus(text, 24, 0, screenAttribute()); }

void statusPrompt(const char* text)
{
    status(text);
    // Must follow status, which puts the old cursor back. A text of 20 characters leaves column 20
    // blank and the cursor at 21.
    gotoRowCol(24, std::min<int>(static_cast<int>(std::strlen(text)) + 1, 79));
}
