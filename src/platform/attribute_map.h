// How a text attribute (the page's attribute byte) looks on a terminal: which pair of colours and which
// video attributes (bold, blink, reverse) show it. Pure, so that the tests
// check it without a terminal; the frame writer turns it into a rendition.
#pragma once

#include <cstdint>

// What the terminal can show, from the fewest colours to the most.
enum class ColourMode {
    Mono,    // no colours: reverse video for a light background, bold for intensity
    Ansi8,   // 8 colours, 64 pairs: intensity is bold
    Ansi16,  // 16 colours, 128 pairs: intensity is the bright colour
    Cga256,  // 256 colours: the CGA palette itself from the colour cube
};

ColourMode chooseColourMode(bool hasColours, int colours, int colourPairs);

struct CellStyle {
    int pair = 0;  // the pair of colours (pairColours); always 0 in Mono
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool blank = false;  // foreground and background are one colour: the glyph is not seen
    bool operator==(const CellStyle&) const = default;
};

CellStyle cellStyle(uint8_t attribute, ColourMode mode);

// The colour pairs that cellStyle uses are 0 to pairsNeeded(mode) - 1; their
// foreground and background as terminal colour numbers. Pair 0 is black on
// black.
int pairsNeeded(ColourMode mode);
struct PairColours {
    int foreground;
    int background;
};
PairColours pairColours(int pair, ColourMode mode);
