#include "platform/terminal_presenter.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/attribute_map.h"
#include "platform/cp437.h"

namespace {

SCREEN* cursesScreen = nullptr;
ColourMode colourMode = ColourMode::Mono;
wchar_t glyph[256];
VideoState shown;
bool needFull = true;
bool messageShown = false;
int cursorMode = -1;  // as last given to curs_set

// curses puts the terminal back to plain colour pair 0 at the end of every
// refresh, so a cell in any other pair costs its colour codes twice, even
// when only its character changed. Pair 0 therefore holds the colours of the
// page's most common plain style, and the pair that had them takes pair 0's
// black on black: typing on such cells then sends no colour codes at all.
int pairInZero = 0;  // the attribute map's pair whose colours pair 0 holds

short cursesPair(int pair)
{
    if (pair == pairInZero) return 0;
    return static_cast<short>(pair == 0 ? pairInZero : pair);
}

void setPairColours(int cursesPairNumber, int mapPair)
{
    const PairColours colours = pairColours(mapPair, colourMode);
    if (cursesPairNumber == 0)
        assume_default_colors(colours.foreground, colours.background);
    else
        init_pair(static_cast<short>(cursesPairNumber), static_cast<short>(colours.foreground),
                  static_cast<short>(colours.background));
}

// Hands pair 0 the colours of `pair`; the next show redraws every cell.
void givePairZero(int pair)
{
    const int previous = pairInZero;
    pairInZero = pair;
    if (previous != 0) setPairColours(previous, previous);
    setPairColours(0, pair);
    if (pair != 0) setPairColours(pair, 0);
    needFull = true;
}

// The pair of the most cells drawn without bold, blink or reverse, if it
// covers more of the page than the pair that pair 0 holds now.
int betterPairForZero(const VideoState& state)
{
    int perAttribute[256] = {};
    for (const Cell& cell : state.cells) ++perAttribute[cell.attr];
    int perPair[256] = {};
    for (int attr = 0; attr < 256; ++attr) {
        if (perAttribute[attr] == 0) continue;
        const CellStyle style = cellStyle(static_cast<uint8_t>(attr), colourMode);
        if (!style.bold && !style.blink && !style.reverse) perPair[style.pair] += perAttribute[attr];
    }
    int best = pairInZero;
    for (int pair = 0; pair < pairsNeeded(colourMode); ++pair)
        if (perPair[pair] > perPair[best]) best = pair;
    return best;
}

bool pageFits() { return LINES >= screenRows && COLS >= screenCols; }

void setCursor(int visibility)
{
    if (visibility == cursorMode) return;
    curs_set(visibility);
    cursorMode = visibility;
}

void showSizeMessage()
{
    erase();
    attrset(COLOR_PAIR(cursesPair(cellStyle(0x07, colourMode).pair)));
    char text[200];
    std::snprintf(text, sizeof text,
                  "QuillBeam needs a terminal of at least %d columns and %d rows (this one is %dx%d). "
                  "Please enlarge it.",
                  screenCols, screenRows, COLS, LINES);
    // Word-wrapped by hand: curses would break words at the edge.
    const int width = std::max(COLS, 1);
    int row = 0;
    int col = 0;
    for (const char* word = text; *word && row < LINES;) {
        const char* end = std::strchr(word, ' ');
        const int length = end ? static_cast<int>(end - word) : static_cast<int>(std::strlen(word));
        if (col > 0 && col + 1 + length > width) {
            ++row;
            col = 0;
        }
        if (row >= LINES) break;
        if (col > 0) ++col;
        mvaddnstr(row, col, word, std::min(length, width - col));
        col += length;
        word += length;
        while (*word == ' ') ++word;
    }
    attrset(A_NORMAL);
    setCursor(0);
    refresh();
    messageShown = true;
}

// The area beyond the page (erase fills it with pair 0) is black on black.
void blankBeyondPage()
{
    const wchar_t blank[2] = {L' ', L'\0'};
    cchar_t cc;
    setcchar(&cc, blank, A_NORMAL, cursesPair(0), nullptr);
    for (int row = 0; row < LINES; ++row)
        for (int col = row < screenRows ? screenCols : 0; col < COLS; ++col) mvadd_wch(row, col, &cc);
}

void drawCell(int row, int col, const Cell& cell)
{
    const CellStyle style = cellStyle(cell.attr, colourMode);
    const wchar_t text[2] = {style.blank ? L' ' : glyph[cell.ch], L'\0'};
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.reverse) attrs |= A_REVERSE;
    cchar_t cc;
    setcchar(&cc, text, attrs, cursesPair(style.pair), nullptr);
    // The last cell of an 80x25 terminal reports an error (the cursor cannot
    // move past it) but is written all the same.
    mvadd_wch(row, col, &cc);
}

void appendCapability(char* buffer, size_t size, size_t& used, const char* name, const char* fallback)
{
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) value = fallback;
    if (value == nullptr) return;
    const size_t length = std::strlen(value);
    if (used + length >= size) return;
    std::memcpy(buffer + used, value, length);
    used += length;
    buffer[used] = '\0';
}

}  // namespace

bool presenterStart()
{
    // The page's characters reach the terminal as UTF-8 whatever the locale says.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    cursesScreen = newterm(nullptr, stdout, stdin);
    if (!cursesScreen) return false;
    set_term(cursesScreen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    scrollok(stdscr, FALSE);

    if (has_colors()) start_color();
    colourMode = chooseColourMode(has_colors(), COLORS, COLOR_PAIRS);
    // Pair 0 starts as black on black, the colour of the area beyond the page.
    pairInZero = 0;
    for (int pair = 0; pair < pairsNeeded(colourMode); ++pair) setPairColours(pair, pair);

    for (int code = 0; code < 256; ++code) {
        const wchar_t ch = static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(code)));
        // A glyph this locale does not draw in one column would shift the row.
        glyph[code] = wcwidth(ch) == 1 ? ch : L'?';
    }

    if (!pageFits()) {
        // Ask the terminal to grow (xterm's window operation); a terminal that
        // does it sends SIGWINCH, one that does not ignores the request.
        static const char grow[] = "\033[8;25;80t";
        [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, grow, sizeof grow - 1);
    }
    needFull = true;
    return true;
}

void presenterAdoptTerminalMode()
{
    if (cursesScreen) def_prog_mode();
}

void presenterShow(const VideoState& state, bool full)
{
    if (!cursesScreen) return;
    if (!pageFits()) {
        if (!messageShown) showSizeMessage();
        needFull = true;
        return;
    }
    messageShown = false;
    if (colourMode != ColourMode::Mono) {
        const int pair = betterPairForZero(state);
        if (pair != pairInZero) givePairZero(pair);
    }
    if (full || needFull) {
        erase();
        clearok(curscr, TRUE);
        if (pairInZero != 0) blankBeyondPage();
        for (int i = 0; i < screenCells; ++i) drawCell(i / screenCols, i % screenCols, state.cells[i]);
        needFull = false;
    } else {
        for (int i = 0; i < screenCells; ++i)
            if (state.cells[i] != shown.cells[i]) drawCell(i / screenCols, i % screenCols, state.cells[i]);
    }
    shown = state;
    if (cursorVisible(state)) {
        move(std::clamp(state.cursorRow, 0, screenRows - 1), std::clamp(state.cursorCol, 0, screenCols - 1));
        setCursor(1);
    } else {
        setCursor(0);
    }
    refresh();
}

void presenterResized()
{
    if (!cursesScreen) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    needFull = true;
    messageShown = false;
}

void presenterBeep()
{
    if (cursesScreen) beep();
}

void presenterStop()
{
    if (!cursesScreen) return;
    curs_set(1);
    endwin();
    cursesScreen = nullptr;
}

size_t presenterLeaveSequence(char* buffer, size_t size)
{
    if (size == 0) return 0;
    size_t used = 0;
    buffer[0] = '\0';
    if (!cursesScreen) return 0;
    appendCapability(buffer, size, used, "rmcup", nullptr);
    appendCapability(buffer, size, used, "sgr0", "\033[0m");
    appendCapability(buffer, size, used, "cnorm", "\033[?25h");
    return used;
}
