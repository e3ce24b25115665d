// The bytes that bring a terminal from what it shows to the next text page.
// They are built from the terminal's control strings and this program's own
// record of the terminal (its cells, cursor, attributes and colours), so a
// rendition the terminal already has is never sent again: a character typed
// in the rendition of the one before it costs its own bytes and no more. No
// I/O and no terminfo here: the presenter reads the control strings from
// terminfo, and the tests write their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/attribute_map.h"
#include "platform/video.h"

// How a terminal cell is drawn: colours by terminal colour number and the
// video attributes.
struct Rendition {
    static constexpr int defaultColour = -1;  // the terminal's own, as after sgr0
    int foreground = defaultColour;
    int background = defaultColour;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Rendition&) const = default;
};

// The rendition that shows a text attribute on a terminal of this colour mode.
Rendition renditionOf(uint8_t attribute, ColourMode mode);

// The terminal's control strings, padding already applied; an empty string
// is a capability the terminal lacks.
struct TerminalCapabilities {
    ColourMode colourMode = ColourMode::Mono;
    std::string clearScreen;  // blanks the screen and puts the cursor home
    std::string plain;        // no attributes and the default colours
    std::string bold;
    std::string blink;
    std::string reverse;
    std::string hideCursor;
    std::string showCursor;
    std::vector<std::string> foreground;  // by terminal colour number
    std::vector<std::string> background;
    std::function<std::string(int row, int col)> moveTo;  // zero-based
    std::array<std::string, 256> glyph;                   // each CP437 code as the terminal takes it
    bool clearTakesBackground = false;                    // bce: a clear fills with the background colour set
    bool movesInAttributes = true;                        // msgr: the cursor may move with attributes on
    bool lastCellScrolls = false;                         // am without xenl: the bottom-right cell cannot be written
};

// A cell as the terminal shows it.
struct ShownCell {
    uint8_t ch = ' ';
    Rendition rendition;
    bool operator==(const ShownCell&) const = default;
};

// The writer's record of what the terminal shows now.
struct TerminalState {
    int rows = screenRows;  // the terminal's size
    int cols = screenCols;
    bool screenKnown = false;                    // false: the next frame clears the screen and draws it whole
    std::array<ShownCell, screenCells> cells{};  // the page's part of the screen
    std::optional<int> cursorRow;                // none: not known (after the last column)
    int cursorCol = 0;
    std::optional<Rendition> rendition;  // none: not known
    std::optional<bool> cursorShown;     // none: not known
};

// The bytes that make the terminal show the page, its cursor included; the
// record is brought up to date with them. The terminal must hold the page.
std::string frameBytes(const VideoState& page, TerminalState& terminal, const TerminalCapabilities& caps);

// The bytes that ask, on a terminal too small for the page, to enlarge it;
// the next frame then draws the page whole.
std::string enlargeRequestBytes(TerminalState& terminal, const TerminalCapabilities& caps);
