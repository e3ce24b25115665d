#include "platform/frame_writer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// A cell that no page cell equals: what a terminal cell holds when the
// writer does not know it.
constexpr ShownCell unknownCell{0, Rendition{.foreground = -2, .background = -2}};

// Cells skipped by writing them again rather than by moving the cursor.
constexpr int longestRewrite = 8;

bool hasAttributes(const Rendition& r) { return r.bold || r.blink || r.reverse; }

// Whether going from `now` to `want` takes something away, which only the
// plain rendition does.
bool takesAway(const Rendition& now, const Rendition& want)
{
    return (now.bold && !want.bold) || (now.blink && !want.blink) || (now.reverse && !want.reverse) ||
           (now.foreground != Rendition::defaultColour && want.foreground == Rendition::defaultColour) ||
           (now.background != Rendition::defaultColour && want.background == Rendition::defaultColour);
}

const std::string& colourString(const std::vector<std::string>& table, int colour)
{
    static const std::string none;
    return colour >= 0 && colour < static_cast<int>(table.size()) ? table[static_cast<size_t>(colour)] : none;
}

void setRendition(std::string& out, TerminalState& t, const Rendition& want, const TerminalCapabilities& caps)
{
    if (t.rendition == want) return;
    Rendition now;
    if (t.rendition && !takesAway(*t.rendition, want)) {
        now = *t.rendition;
    } else {
        out += caps.plain;
    }
    if (want.bold && !now.bold) out += caps.bold;
    if (want.blink && !now.blink) out += caps.blink;
    if (want.reverse && !now.reverse) out += caps.reverse;
    if (want.foreground != now.foreground) out += colourString(caps.foreground, want.foreground);
    if (want.background != now.background) out += colourString(caps.background, want.background);
    t.rendition = want;
}

void setCursorShown(std::string& out, TerminalState& t, bool shown, const TerminalCapabilities& caps)
{
    if (t.cursorShown == shown) return;
    out += shown ? caps.showCursor : caps.hideCursor;
    t.cursorShown = shown;
}

bool insidePage(int row, int col) { return row < screenRows && col < screenCols; }

// The bytes that take the cursor from where it is to (row, col) along the
// row by writing again the cells between, when they show the rendition now
// set and cost less than a move; empty when that does not hold.
std::string rewriteUpTo(const TerminalState& t, int row, int col, const TerminalCapabilities& caps, size_t moveCost)
{
    if (t.cursorRow != row || t.cursorCol >= col || col - t.cursorCol > longestRewrite || !t.rendition) return {};
    if (!insidePage(row, col)) return {};
    std::string bytes;
    for (int c = t.cursorCol; c < col; ++c) {
        const int index = row * screenCols + c;
        const ShownCell& cell = t.cells[static_cast<size_t>(index)];
        if (cell == unknownCell || cell.rendition != *t.rendition) return {};
        bytes += caps.glyph[cell.ch];
    }
    return bytes.size() < moveCost ? bytes : std::string();
}

void moveCursor(std::string& out, TerminalState& t, int row, int col, const TerminalCapabilities& caps)
{
    if (t.cursorRow == row && t.cursorCol == col) return;
    const std::string move = caps.moveTo(row, col);
    const std::string rewrite = rewriteUpTo(t, row, col, caps, move.size());
    if (!rewrite.empty()) {
        out += rewrite;
    } else {
        if (!caps.movesInAttributes && t.rendition && hasAttributes(*t.rendition)) setRendition(out, t, {}, caps);
        out += move;
    }
    t.cursorRow = row;
    t.cursorCol = col;
}

// Writes one character at the cursor, which then stands after it or, past
// the last column, where the terminal's margin handling put it.
void writeAt(std::string& out, TerminalState& t, int row, int col, const std::string& glyph, const Rendition& r,
             const TerminalCapabilities& caps)
{
    moveCursor(out, t, row, col, caps);
    setRendition(out, t, r, caps);
    out += glyph;
    if (col + 1 < t.cols) {
        t.cursorCol = col + 1;
    } else {
        t.cursorRow.reset();
    }
}

bool isLastCell(const TerminalState& t, int row, int col) { return row == t.rows - 1 && col == t.cols - 1; }

// The area of a larger terminal beyond the page, in the rendition given.
void fillBeyondPage(std::string& out, TerminalState& t, const Rendition& r, const TerminalCapabilities& caps)
{
    for (int row = 0; row < t.rows; ++row)
        for (int col = row < screenRows ? screenCols : 0; col < t.cols; ++col)
            if (!(caps.lastCellScrolls && isLastCell(t, row, col))) writeAt(out, t, row, col, " ", r, caps);
}

// Clears the screen. In colour the area beyond the page is black; the page's
// cells are left in the record as the clear left them, so that only those
// unlike it are drawn.
void clearScreen(std::string& out, TerminalState& t, const TerminalCapabilities& caps)
{
    const Rendition beyond = caps.colourMode == ColourMode::Mono ? Rendition{} : renditionOf(0x00, caps.colourMode);
    // Without back-colour erase a clear leaves the default colours.
    const Rendition cleared = caps.clearTakesBackground ? beyond : Rendition{};
    ShownCell left = unknownCell;
    if (!caps.clearScreen.empty()) {
        setRendition(out, t, cleared, caps);
        out += caps.clearScreen;
        t.cursorRow = 0;
        t.cursorCol = 0;
        left = ShownCell{' ', cleared};
    }
    t.cells.fill(left);
    if (left.rendition != beyond) fillBeyondPage(out, t, beyond, caps);
    t.screenKnown = true;
}

ShownCell shownCell(const Cell& cell, ColourMode mode)
{
    const CellStyle style = cellStyle(cell.attr, mode);
    // 00h and 20h are both blanks.
    const uint8_t ch = style.blank || cell.ch == 0 ? ' ' : cell.ch;
    return {ch, renditionOf(cell.attr, mode)};
}

}  // namespace

Rendition renditionOf(uint8_t attribute, ColourMode mode)
{
    const CellStyle style = cellStyle(attribute, mode);
    Rendition r{.bold = style.bold, .blink = style.blink, .reverse = style.reverse};
    if (mode != ColourMode::Mono) {
        const PairColours colours = pairColours(style.pair, mode);
        r.foreground = colours.foreground;
        r.background = colours.background;
    }
    return r;
}

std::string frameBytes(const VideoState& page, TerminalState& t, const TerminalCapabilities& caps)
{
    std::string out;
    const bool cursorWanted = cursorVisible(page);
    if (!cursorWanted) setCursorShown(out, t, false, caps);  // before drawing, so that it is not seen moving
    if (!t.screenKnown) clearScreen(out, t, caps);
    for (int i = 0; i < screenCells; ++i) {
        const ShownCell want = shownCell(page.cells[static_cast<size_t>(i)], caps.colourMode);
        ShownCell& shown = t.cells[static_cast<size_t>(i)];
        const int row = i / screenCols;
        const int col = i % screenCols;
        if (shown == want || (caps.lastCellScrolls && isLastCell(t, row, col))) continue;
        writeAt(out, t, row, col, caps.glyph[want.ch], want.rendition, caps);
        shown = want;
    }
    if (cursorWanted) {
        moveCursor(out, t, std::clamp(page.cursorRow, 0, screenRows - 1), std::clamp(page.cursorCol, 0, screenCols - 1),
                   caps);
        setCursorShown(out, t, true, caps);
    }
    return out;
}

std::string enlargeRequestBytes(TerminalState& t, const TerminalCapabilities& caps)
{
    std::string out;
    setCursorShown(out, t, false, caps);
    setRendition(out, t, renditionOf(0x07, caps.colourMode), caps);
    out += caps.clearScreen;
    char text[200];
    std::snprintf(text, sizeof text,
                  "QuillBeam needs a terminal of at least %d columns and %d rows (this one is %dx%d). "
                  "Please enlarge it.",
                  screenCols, screenRows, t.cols, t.rows);
    // Word-wrapped here: the terminal would break words at its edge.
    const int width = std::max(t.cols, 1);
    int row = 0;
    int col = 0;
    for (std::string_view rest = text; !rest.empty() && row < t.rows;) {
        const size_t wordLength = std::min(rest.find(' '), rest.size());
        const int length = static_cast<int>(wordLength);
        if (col > 0 && col + 1 + length > width) {
            ++row;
            col = 0;
        }
        if (row >= t.rows) break;
        if (col > 0) ++col;
        out += caps.moveTo(row, col);
        out += rest.substr(0, static_cast<size_t>(std::min(length, width - col)));
        col += length;
        rest.remove_prefix(wordLength);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    t.cursorRow.reset();
    t.screenKnown = false;
    return out;
}
