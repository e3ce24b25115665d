#include "screen/screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/settings_record.h"
#include "platform/backend.h"
#include "platform/video.h"
#include "screen/header_rows.h"

int colourDisplay = 1;
int8_t cursorRow = 0;
int8_t cursorCol = 0;
bool newlineMargin = false;
int8_t messageAreaTop = 3;
int8_t headerEndRow = 1;

namespace {

constexpr uint8_t boxTopLeft = 0xC9, boxHorizontal = 0xCD, boxTopRight = 0xBB;
constexpr uint8_t boxVertical = 0xBA, boxBottomLeft = 0xC8, boxBottomRight = 0xBC;
constexpr const char* blanks79 = "                                                                               ";

uint8_t cursorEndLine = 7;
std::array<Cell, screenCells> screenSave{};
int savedRow = 0, savedCol = 0;
struct {
    int row, col;
    uint8_t start, end;
} dosCursor{0, 0, 6, 7};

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
TextAttribute promptAttribute() { return 0x78 | (settings.screenAttribute >> 4); }
TextAttribute blinkingPromptAttribute() { return 0xF8 | (settings.screenAttribute >> 4); }

int detectVideoMode() { return video.mode7 ? 0 : 1; }

void initCursorShape() { cursorEndLine = video.mode7 ? 13 : 7; }

void selectDisplayPage(int) {}  // only page 0 exists

void saveDosCursor() { dosCursor = {video.cursorRow, video.cursorCol, video.cursorStart, video.cursorEnd}; }

void restoreDosCursor()
{
    setHardwareCursor(dosCursor.row, dosCursor.col);
    video.cursorStart = dosCursor.start;
    video.cursorEnd = dosCursor.end;
}

void cursorOn()
{
    video.cursorStart = 0;
    video.cursorEnd = cursorEndLine;
}

void cursorOff()
{
    video.cursorStart = 0x20;
    video.cursorEnd = 0;
}

void gotoRowCol(int row, int col)
{
    cursorRow = static_cast<int8_t>(row);
    cursorCol = static_cast<int8_t>(col);
    setHardwareCursor(cursorRow, cursorCol);
}

void putChar(char ch, TextAttribute attr, bool advance)
{
    if (ch == '\n') {
        if (cursorRow < 24) ++cursorRow;
        cursorCol = newlineMargin ? 2 : 0;
    } else {
        storeCell(cellIndex(cursorRow, cursorCol), static_cast<uint8_t>(ch), attr);
        if (advance) ++cursorCol;
    }
    setHardwareCursor(cursorRow, cursorCol);
}

void putText(const char* text, int row, int col, TextAttribute attr)
{
    for (const char* p = text; *p; ++p) {
        gotoRowCol(row, col);
        if (*p == '\n') {
            if (cursorRow < 24) {
                ++row;
                col = 0;
            }
            continue;
        }
        putChar(*p, attr, true);
        ++col;
    }
}

void showStatus(const char* text, int row, int col, TextAttribute attr)
{
    const int8_t keptRow = cursorRow, keptCol = cursorCol;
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
    char text[16];
    std::snprintf(text, sizeof text, "%d       ", value);
    putText(text, row, col, attr);
}

void clearScreen()
{
    const uint8_t attr = screenAttribute();
    for (Cell& cell : video.cells) cell = Cell{' ', attr};
    cursorRow = 0;
    cursorCol = 0;
}

void clearArea(int top, int left, int bottom, int right)
{
    const int first = cellIndex(top, left);
    int last = cellIndex(bottom, right);
    if (last >= screenCells) last = screenCells - 1;
    for (int i = first; i <= last; ++i) storeCell(i, ' ', screenAttribute());
    mainFrame();
}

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

void saveScreen() { screenSave = video.cells; }

void restoreScreen() { video.cells = screenSave; }

void scrollListUp(int lines, TextAttribute attr)
{
    constexpr int windowRows = 23;                             // rows 0 to 22
    if (lines <= 0 || lines > windowRows) lines = windowRows;  // 0 or too many blanks the whole window
    for (int r = 0; r < windowRows; ++r)
        for (int c = 0; c < screenCols; ++c)
            videoCell(r, c) = r + lines < windowRows ? videoCell(r + lines, c) : Cell{' ', attr};
}

void scrollListDown(int lines, TextAttribute attr)
{
    constexpr int windowRows = 23;
    if (lines <= 0 || lines > windowRows) lines = windowRows;
    for (int r = windowRows - 1; r >= 0; --r)
        for (int c = 0; c < screenCols; ++c)
            videoCell(r, c) = r - lines >= 0 ? videoCell(r - lines, c) : Cell{' ', attr};
}

char readScreenChar()
{
    const int index = cellIndex(video.cursorRow, video.cursorCol);
    return index >= 0 && index < screenCells ? static_cast<char>(video.cells[static_cast<size_t>(index)].ch) : ' ';
}

void saveCursorPosition()
{
    savedRow = video.cursorRow;
    savedCol = video.cursorCol;
}

void restoreCursorPosition() { gotoRowCol(savedRow, savedCol); }

void paintScreenAttribute(TextAttribute attr)
{
    for (Cell& cell : video.cells) cell.attr = attr;
}

void putChars(const char* text, TextAttribute, int row, int col)
{
    for (int i = cellIndex(row, col); *text; ++text, ++i)
        if (i >= 0 && i < screenCells) video.cells[static_cast<size_t>(i)].ch = static_cast<uint8_t>(*text);
}

void paintAttributes(TextAttribute attr, int count)
{
    const int start = cellIndex(cursorRow, cursorCol) - 1;
    for (int i = start; i <= start + count; ++i)
        if (i >= 0 && i < screenCells) video.cells[static_cast<size_t>(i)].attr = attr;
}

void clearStatusLine() { showStatus(blanks79, 24, 0, screenAttribute()); }

void status(const char* text) { showStatus(text, 24, 0, screenAttribute()); }

void statusPrompt(const char* text)
{
    status(text);
    gotoRowCol(24, std::min<int>(static_cast<int>(std::strlen(text)) + 1, 79));
}
