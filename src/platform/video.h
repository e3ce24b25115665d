// The text page as this program keeps it: 2000 cells of character (code page
// 437) and attribute, the cursor and the display mode. Screen
// primitives write it; the presenter shows it; tests read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int screenRows = 25;
constexpr int screenCols = 80;
constexpr int screenCells = screenRows * screenCols;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct VideoState {
    std::array<Cell, screenCells> cells{};
    int cursorRow = 0;  // the cursor the terminal shows
    int cursorCol = 0;
    uint8_t cursorStart = 6;  // scan lines; bit 5 of the start hides the cursor
    uint8_t cursorEnd = 7;
    bool mode7 = false;  // monochrome display mode: the cursor runs to line 13
    bool operator==(const VideoState&) const = default;
};

extern VideoState video;

inline bool cursorVisible(const VideoState& v) { return (v.cursorStart & 0x20) == 0; }

inline Cell& videoCell(int row, int col)
{
    const int index = row * screenCols + col;
    return video.cells[static_cast<size_t>(index)];
}

// The characters of one row as text (for tests and diagnostics), CP437 bytes.
std::string videoRowText(int row);
