/*
 * Checks how text attribute bytes turn into terminal colours: which mode a terminal's abilities
 * allow, and what style a byte gets in it. In a byte the low four bits are the foreground, the
 * next three the background and the top bit blink. Colours are checked by turning a byte into a
 * pair number and the pair back into colours, so apart from pair 0 the tests leave the numbering
 * of pairs open.
 */
#include "platform/attribute_map.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// Colours alone do not earn a mode. Ansi16 needs 16 foregrounds on 8 backgrounds, 128 pairs, so 16
// colours with 64 pairs fall back to Ansi8.
TEST(AttributeMap, colourModeFromTheTerminalsAbilities)
{
    const struct {
        bool hasColours;
        int colours;
        int pairs;
        ColourMode mode;
    } cases[] = {
        {false, 0, 0, ColourMode::Mono},   // vt100
        {true, 8, 63, ColourMode::Mono},   // too few pairs for 8 foregrounds on 8 backgrounds
        {true, 8, 64, ColourMode::Ansi8},  // xterm, screen
        {true, 16, 64, ColourMode::Ansi8},  {true, 16, 256, ColourMode::Ansi16},
        {true, 256, 64, ColourMode::Ansi8}, {true, 256, 32767, ColourMode::Cga256},  // xterm-256color, tmux-256color
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseColourMode(c.hasColours, c.colours, c.pairs), c.mode) << c.colours << " " << c.pairs;
}

// Decodes a style back into (foreground, background, bold) in terminal colours.
std::pair<PairColours, bool> shown(uint8_t attribute, ColourMode mode)
{
    const CellStyle style = cellStyle(attribute, mode);
    return {pairColours(style.pair, mode), style.bold};
}

TEST(AttributeMap, attributeColoursOnAnAnsiTerminal)
{
    // ANSI numbers: black 0, red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6, white 7.
    const struct {
        uint8_t attribute;
        int fg8, bg8;
        bool bold8;
        // With eight colours brightness is shown by bold, with sixteen by adding 8. In 0x4E the
        // background 4 is red, ANSI 1, and the foreground E is a bright 6, ANSI 3, so it shows as
        // 3 with bold or as 3 + 8 = 11.
        int fg16;
    } cases[] = {
        {0x1F, 7, 4, true, 15},  // bright white on blue, the program's screen
        {0x79, 4, 7, true, 12},  // bright blue on light grey, its prompts
        {0x07, 7, 0, false, 7}, {0x70, 0, 7, false, 0}, {0x4E, 3, 1, true, 11},  // yellow on red
        {0x26, 3, 2, false, 3},                                                  // brown on green
        {0x35, 5, 6, false, 5},                                                  // magenta on cyan
        {0x08, 0, 0, true, 8},                                                   // dark grey on black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute});
        const auto [colours8, bold8] = shown(c.attribute, ColourMode::Ansi8);
        EXPECT_EQ(colours8.foreground, c.fg8);
        EXPECT_EQ(colours8.background, c.bg8);
        EXPECT_EQ(bold8, c.bold8);
        const auto [colours16, bold16] = shown(c.attribute, ColourMode::Ansi16);
        EXPECT_EQ(colours16.foreground, c.fg16);
        EXPECT_EQ(colours16.background, c.bg8);
        EXPECT_FALSE(bold16);
    }
    // Indexes follow the 256-colour cube, 16 + 36r + 6g + b with levels 0 to 5: 0000AA is blue
    // level 3, 16 + 3 = 19, and brown is 3, 1, 0, giving 16 + 108 + 6 = 130.
    const auto [cga, bold] = shown(0x1F, ColourMode::Cga256);
    EXPECT_EQ(cga.foreground, 231);                                    // FFFFFF
    EXPECT_EQ(cga.background, 19);                                     // 0000AA
    EXPECT_EQ(shown(0x06, ColourMode::Cga256).first.foreground, 130);  // brown, not yellow
}

TEST(AttributeMap, everyAttributeLooksDifferentWithinTheTerminalsPairs)
{
    for (ColourMode mode : {ColourMode::Ansi8, ColourMode::Ansi16, ColourMode::Cga256}) {
        // Bold is part of the look because Ansi8 has only 64 pairs for 128 attributes; 64 x 2
        // leaves no combination to spare.
        std::set<std::pair<int, bool>> looks;
        for (int attribute = 0; attribute < 128; ++attribute) {
            const CellStyle style = cellStyle(static_cast<uint8_t>(attribute), mode);
            ASSERT_GE(style.pair, 0);
            ASSERT_LT(style.pair, pairsNeeded(mode));
            EXPECT_EQ(cellStyle(static_cast<uint8_t>(attribute | 0x80), mode).pair, style.pair)
                << "blink keeps the colours";
            looks.insert({style.pair, style.bold});
        }
        EXPECT_EQ(looks.size(), 128u);
        // Pair 0 is black on black (dark grey on black in Ansi8 is it with bold).
        EXPECT_EQ(cellStyle(0x00, mode).pair, 0);
        EXPECT_EQ(pairColours(0, mode).foreground, pairColours(0, mode).background);
    }
    EXPECT_EQ(pairsNeeded(ColourMode::Ansi8), 64);
    EXPECT_EQ(pairsNeeded(ColourMode::Ansi16), 128);
}

TEST(AttributeMap, blinkBlankAndMonochrome)
{
    EXPECT_TRUE(cellStyle(0x9F, ColourMode::Ansi16).blink);
    EXPECT_FALSE(cellStyle(0x1F, ColourMode::Ansi16).blink);
    EXPECT_TRUE(cellStyle(0x00, ColourMode::Ansi8).blank);
    // Blank marks text in its own background colour, whatever that colour is; a difference in
    // brightness is enough to show it.
    EXPECT_TRUE(cellStyle(0x11, ColourMode::Ansi8).blank);
    EXPECT_FALSE(cellStyle(0x19, ColourMode::Ansi8).blank);  // bright blue on blue shows

    // Of these rows, the ones on light grey, background 7, are reversed, while the blue behind
    // 0x1F is simply lost. Bold follows bit 0x08 and blink bit 0x80.
    const struct {
        uint8_t attribute;
        bool reverse, bold, blink;
    } mono[] = {
        {0x07, false, false, false}, {0x0F, false, true, false}, {0x70, true, false, false},
        {0x79, true, true, false},   {0xF8, true, true, true},   {0x1F, false, true, false},
    };
    for (const auto& c : mono) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute});
        const CellStyle style = cellStyle(c.attribute, ColourMode::Mono);
        EXPECT_EQ(style.reverse, c.reverse) << std::hex << int{c.attribute};
        EXPECT_EQ(style.bold, c.bold) << std::hex << int{c.attribute};
        EXPECT_EQ(style.blink, c.blink) << std::hex << int{c.attribute};
        EXPECT_EQ(style.pair, 0);
    }
}

}  // namespace
