/*
 * Checks the conversion between CP437 codes and Unicode in both directions, and the UTF-8 encoding
 * of single characters. Known pairs are compared first, then a walk over the codes proves that the
 * two conversions undo each other.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, doubleLineBoxAndBlocks)
{
    const struct {
        uint8_t code;
        char32_t ch;
    } cases[] = {
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCC, U'╠'}, {0xB9, U'╣'},
        {0xCB, U'╦'}, {0xCA, U'╩'}, {0xCE, U'╬'}, {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'}, {0xB3, U'│'}, {0xC0, U'└'},
        {0xD9, U'┘'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'}, {0x80, U'Ç'},
        {0x82, U'é'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF8, U'°'}, {0xFE, U'■'}, {0x01, U'☺'}, {0x03, U'♥'}, {0x10, U'►'},
        {0x1E, U'▲'}, {0x7F, U'⌂'}, {'A', U'A'},  {'~', U'~'},
    };
    for (const auto& c : cases) {
        // int{} makes a failure print the code as a number; a uint8_t would come out as a
        // character.
        EXPECT_EQ(cp437ToUnicode(c.code), c.ch) << std::hex << int{c.code};
        EXPECT_EQ(unicodeToCp437(c.ch), c.code) << std::hex << int{c.code};
    }
}

TEST(Cp437, everyCodeHasItsOwnGlyphAndComesBack)
{
    EXPECT_EQ(cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(cp437ToUnicode(0x20), U' ');
    std::set<char32_t> seen;
    // Starts at 1 because code 0 also shows as a blank. The blank has to come back as 0x20, so 0
    // has no way back.
    for (int code = 1; code < 256; ++code) {
        const char32_t ch = cp437ToUnicode(static_cast<uint8_t>(code));
        // insert().second is false when an earlier code already gave this character.
        EXPECT_TRUE(seen.insert(ch).second) << "code " << std::hex << code << " shares its glyph";
        // Control characters would upset the terminal.
        EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) << std::hex << code;
        EXPECT_EQ(unicodeToCp437(ch), code) << std::hex << code;
    }
}

TEST(Cp437, charactersWithoutACode)
{
    EXPECT_EQ(unicodeToCp437(U'€'), -1);
    EXPECT_EQ(unicodeToCp437(U'😀'), -1);
    EXPECT_EQ(unicodeToCp437(U'\u00C0'), -1);  // À is not in CP437
    // This holds one way only: 0xE1 itself converts to the sharp s, so a beta does not survive the
    // round trip.
    EXPECT_EQ(unicodeToCp437(U'β'), 0xE1);     // a look-alike of the sharp s
}

TEST(Cp437, utf8OfOneToFourBytes)
{
    const struct {
        char32_t ch;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},  // é, the last of two bytes' range below
        {U'\u07FF', "\xDF\xBF"},
        {U'\u2554', "\xE2\x95\x94"},  // ╔
        {U'\uFFFD', "\xEF\xBF\xBD"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8Encode(c.ch), c.bytes) << "U+" << std::hex << int(c.ch);
}

}  // namespace
