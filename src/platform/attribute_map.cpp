#include "platform/attribute_map.h"

namespace {

// The attribute byte numbers its colours blue 1, green 2, red 4; ANSI red 1, green 2, blue 4.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 16 CGA colours in the 256-colour palette: the nearest entries of the
// 6x6x6 cube (levels 00, 5F, 87, AF, D7, FF) or of the grey ramp.
constexpr int cgaColour[16] = {
    16,   // black
    19,   // blue 0000AA
    34,   // green 00AA00
    37,   // cyan 00AAAA
    124,  // red AA0000
    127,  // magenta AA00AA
    130,  // brown AA5500
    248,  // light grey AAAAAA
    240,  // dark grey 555555
    63,   // light blue 5555FF
    83,   // light green 55FF55
    87,   // light cyan 55FFFF
    203,  // light red FF5555
    207,  // light magenta FF55FF
    227,  // yellow FFFF55
    231,  // white FFFFFF
};

// Foregrounds per background: 8, or 16 when intensity has colours of its own.
int foregrounds(ColourMode mode) { return mode == ColourMode::Ansi8 ? 8 : 16; }

}  // namespace

ColourMode chooseColourMode(bool hasColours, int colours, int colourPairs)
{
    if (!hasColours || colours < 8 || colourPairs < 64) return ColourMode::Mono;
    if (colours >= 256 && colourPairs >= 128) return ColourMode::Cga256;
    if (colours >= 16 && colourPairs >= 128) return ColourMode::Ansi16;
    return ColourMode::Ansi8;
}

int pairsNeeded(ColourMode mode) { return mode == ColourMode::Mono ? 0 : foregrounds(mode) * 8; }

CellStyle cellStyle(uint8_t attribute, ColourMode mode)
{
    const int fg = attribute & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    const int bg = (attribute >> 4) & 0x07;
    CellStyle style;
    style.blink = (attribute & 0x80) != 0;
    style.blank = fg == bg && !bright;
    if (mode == ColourMode::Mono) {
        // Without colours a light-grey background is reverse video and intensity bold.
        style.reverse = bg == 7;
        style.bold = bright;
        return style;
    }
    const int fgIndex = mode == ColourMode::Ansi8 ? fg : fg + (bright ? 8 : 0);
    style.bold = mode == ColourMode::Ansi8 && bright;
    style.pair = bg * foregrounds(mode) + fgIndex;
    return style;
}

PairColours pairColours(int pair, ColourMode mode)
{
    const int fgIndex = pair % foregrounds(mode);
    const int bg = pair / foregrounds(mode);
    if (mode == ColourMode::Cga256) return {cgaColour[fgIndex], cgaColour[bg]};
    const int fg = fgIndex < 8 ? ansiColour[fgIndex] : ansiColour[fgIndex - 8] + 8;
    return {fg, ansiColour[bg]};
}
