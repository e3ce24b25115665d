#include "platform/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

// Control strings that read as what they do, so that a frame's bytes can be
// read in a test: <0> plain, <b> bold, <k> blink, <r> reverse, <fN> and <gN>
// the colours, <@row,col> a move.
TerminalCapabilities readableCapabilities(ColourMode mode)
{
    TerminalCapabilities caps;
    caps.colourMode = mode;
    caps.clearScreen = "<clear>";
    caps.plain = "<0>";
    caps.bold = "<b>";
    caps.blink = "<k>";
    caps.reverse = "<r>";
    caps.hideCursor = "<hide>";
    caps.showCursor = "<show>";
    if (mode != ColourMode::Mono) {
        for (int colour = 0; colour < 256; ++colour) {
            caps.foreground.push_back("<f" + std::to_string(colour) + ">");
            caps.background.push_back("<g" + std::to_string(colour) + ">");
        }
    }
    caps.moveTo = [](int row, int col) { return "<@" + std::to_string(row) + "," + std::to_string(col) + ">"; };
    for (int code = 0; code < 256; ++code)
        caps.glyph[static_cast<size_t>(code)] = utf8Encode(cp437ToUnicode(static_cast<uint8_t>(code)));
    caps.clearTakesBackground = true;
    return caps;
}

VideoState pageIn(uint8_t attribute)
{
    VideoState page;
    for (Cell& cell : page.cells) cell = {' ', attribute};
    page.cursorStart = 0x20;  // hidden
    return page;
}

void put(VideoState& page, int row, int col, char ch, uint8_t attribute)
{
    page.cells[static_cast<size_t>(row * screenCols + col)] = {static_cast<uint8_t>(ch), attribute};
}

void showCursorAt(VideoState& page, int row, int col)
{
    page.cursorStart = 6;
    page.cursorRow = row;
    page.cursorCol = col;
}

// A terminal that shows the page already.
TerminalState showing(const VideoState& page, const TerminalCapabilities& caps)
{
    TerminalState terminal;
    frameBytes(page, terminal, caps);
    return terminal;
}

const char* modeName(ColourMode mode)
{
    switch (mode) {
    case ColourMode::Mono: return "Mono";
    case ColourMode::Ansi8: return "Ansi8";
    case ColourMode::Ansi16: return "Ansi16";
    case ColourMode::Cga256: return "Cga256";
    }
    return "?";
}

TEST(FrameWriter, aTypedCharacterIsOneByteOnEveryKindOfTerminal)
{
    // Bright white on blue is bold on an 8-colour terminal, a colour of its
    // own on the others, reverse nowhere.
    for (ColourMode mode : {ColourMode::Mono, ColourMode::Ansi8, ColourMode::Ansi16, ColourMode::Cga256}) {
        SCOPED_TRACE(modeName(mode));
        const TerminalCapabilities caps = readableCapabilities(mode);
        VideoState page = pageIn(0x1F);
        put(page, 13, 1, 'M', 0x1F);
        showCursorAt(page, 14, 1);
        TerminalState terminal = showing(page, caps);
        for (int col = 1; col <= 6; ++col) {
            put(page, 14, col, "Hello!"[col - 1], 0x1F);
            showCursorAt(page, 14, col + 1);
            EXPECT_EQ(frameBytes(page, terminal, caps), std::string(1, "Hello!"[col - 1])) << "column " << col;
        }
        EXPECT_EQ(frameBytes(page, terminal, caps), "") << "nothing changed";
    }
}

TEST(FrameWriter, eachChangeOfRenditionSendsWhatChangesAndNoMore)
{
    const struct {
        const char* name;
        ColourMode mode;
        uint8_t from;
        uint8_t to;
        const char* bytes;  // before the character
    } cases[] = {
        {"bold comes on", ColourMode::Ansi8, 0x17, 0x1F, "<b>"},
        {"bold goes off: plain, then the colours", ColourMode::Ansi8, 0x1F, 0x17, "<0><f7><g4>"},
        {"blink comes on", ColourMode::Ansi8, 0x1F, 0x9F, "<k>"},
        {"blink goes off", ColourMode::Ansi8, 0x9F, 0x1F, "<0><b><f7><g4>"},
        {"the background alone", ColourMode::Ansi8, 0x1F, 0x4F, "<g1>"},
        {"the foreground alone", ColourMode::Ansi8, 0x1F, 0x1E, "<f3>"},
        {"both colours", ColourMode::Ansi8, 0x17, 0x70, "<f0><g7>"},
        {"bright is a colour with 16", ColourMode::Ansi16, 0x1F, 0x17, "<f7>"},
        {"the CGA palette", ColourMode::Cga256, 0x1F, 0x1E, "<f227>"},
        {"reverse comes on", ColourMode::Mono, 0x07, 0x70, "<r>"},
        {"reverse goes off", ColourMode::Mono, 0x70, 0x07, "<0>"},
        {"bold and reverse on", ColourMode::Mono, 0x07, 0x79, "<b><r>"},
        {"the same rendition", ColourMode::Ansi8, 0x1F, 0x1F, ""},
        {"looks alike in mono", ColourMode::Mono, 0x17, 0x07, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalCapabilities caps = readableCapabilities(c.mode);
        VideoState page = pageIn(c.from);
        put(page, 10, 10, 'a', c.from);
        TerminalState terminal = showing(page, caps);
        ASSERT_EQ(terminal.rendition, renditionOf(c.from, c.mode));
        terminal.cursorRow = 10;
        terminal.cursorCol = 11;
        put(page, 10, 11, 'b', c.to);
        EXPECT_EQ(frameBytes(page, terminal, caps), std::string(c.bytes) + "b");
        EXPECT_EQ(terminal.rendition, renditionOf(c.to, c.mode));
    }
}

TEST(FrameWriter, theCursorMovesOnlyWhenItMustAndTheCheaperWay)
{
    const TerminalCapabilities caps = readableCapabilities(ColourMode::Ansi8);
    VideoState page = pageIn(0x1F);
    put(page, 5, 0, 'x', 0x1F);
    put(page, 5, 1, 'y', 0x1F);
    put(page, 5, 2, 'z', 0x1F);
    TerminalState terminal = showing(page, caps);
    terminal.cursorRow = 5;
    terminal.cursorCol = 0;

    // Three cells on: writing "xyz" again costs less than a move.
    put(page, 5, 3, 'w', 0x1F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "xyzw");
    // Far along the row a move is cheaper.
    put(page, 5, 40, 'v', 0x1F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@5,40>v");
    // Cells in another rendition are not written again to save a move.
    put(page, 5, 41, 'a', 0x17);
    put(page, 5, 43, 'c', 0x1F);
    terminal.cursorCol = 42;
    terminal.rendition = renditionOf(0x1F, ColourMode::Ansi8);
    put(page, 5, 44, 'd', 0x1F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@5,41><0><f7><g4>a<@5,43><b>cd");
}

TEST(FrameWriter, afterTheLastColumnTheCursorIsPlacedAgain)
{
    const TerminalCapabilities caps = readableCapabilities(ColourMode::Ansi8);
    VideoState page = pageIn(0x1F);
    TerminalState terminal = showing(page, caps);
    put(page, 3, 79, 'e', 0x1F);
    put(page, 4, 0, 'f', 0x1F);
    // A terminal with the page's width may wrap or stay: the writer does not guess.
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@3,79>e<@4,0>f");

    // On a wider terminal the cursor stands in column 80 after it.
    terminal.cols = 100;
    put(page, 6, 79, 'g', 0x1F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@6,79>g");
    EXPECT_EQ(terminal.cursorRow, 6);
    EXPECT_EQ(terminal.cursorCol, 80);
}

TEST(FrameWriter, theCursorIsHiddenBeforeDrawingAndShownAtItsPlaceAfter)
{
    const TerminalCapabilities caps = readableCapabilities(ColourMode::Ansi8);
    VideoState page = pageIn(0x1F);
    TerminalState terminal = showing(page, caps);
    EXPECT_EQ(terminal.cursorShown, false);

    showCursorAt(page, 2, 3);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@2,3><show>");
    EXPECT_EQ(frameBytes(page, terminal, caps), "");

    page.cursorStart = 0x20;
    put(page, 9, 9, 'q', 0x1F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<hide><@9,9>q");
}

TEST(FrameWriter, aClearFillsTheScreenInBlackWhereTheTerminalLetsIt)
{
    // A page of black blanks on a terminal with back-colour erase: the clear
    // alone draws it, and the part beyond the page is black too.
    TerminalCapabilities caps = readableCapabilities(ColourMode::Ansi8);
    TerminalState terminal;
    terminal.rows = 30;
    terminal.cols = 90;
    const VideoState black = pageIn(0x00);
    EXPECT_EQ(frameBytes(black, terminal, caps), "<hide><0><f0><g0><clear>");

    // Without it, the clear leaves the terminal's own colours: the page and
    // the area beyond it are written in black, the area beyond ending where
    // the last column would scroll the screen.
    caps.clearTakesBackground = false;
    caps.lastCellScrolls = true;
    TerminalState plain;
    plain.rows = 26;
    plain.cols = 81;
    const std::string bytes = frameBytes(black, plain, caps);
    std::string beyond = "<@0,80><f0><g0> ";
    for (int row = 1; row < 25; ++row) beyond += "<@" + std::to_string(row) + ",80> ";
    beyond += "<@25,0>" + std::string(80, ' ');
    std::string pageCells;
    for (int row = 0; row < 25; ++row) pageCells += "<@" + std::to_string(row) + ",0>" + std::string(80, ' ');
    EXPECT_EQ(bytes, "<hide><0><clear>" + beyond + pageCells);
    EXPECT_EQ(frameBytes(black, plain, caps), "");
}

TEST(FrameWriter, theBottomRightCellIsLeftWhereWritingItWouldScroll)
{
    TerminalCapabilities caps = readableCapabilities(ColourMode::Mono);
    caps.lastCellScrolls = true;
    VideoState page = pageIn(0x07);
    TerminalState terminal = showing(page, caps);
    put(page, 24, 78, 'y', 0x07);
    put(page, 24, 79, 'z', 0x07);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<@24,78>y");
    terminal.cols = 81;  // a column to spare: the page's last cell is safe
    EXPECT_EQ(frameBytes(page, terminal, caps), "z");
}

TEST(FrameWriter, attributesAreTakenOffBeforeAMoveWhereTheTerminalNeedsIt)
{
    TerminalCapabilities caps = readableCapabilities(ColourMode::Mono);
    caps.movesInAttributes = false;
    VideoState page = pageIn(0x07);
    put(page, 1, 1, 'a', 0x0F);
    TerminalState terminal = showing(page, caps);
    put(page, 20, 1, 'b', 0x0F);
    EXPECT_EQ(frameBytes(page, terminal, caps), "<0><@20,1><b>b");
}

TEST(FrameWriter, aForgottenScreenIsDrawnWholeAndTheRecordFollowsIt)
{
    const TerminalCapabilities caps = readableCapabilities(ColourMode::Cga256);
    VideoState page = pageIn(0x1F);
    put(page, 0, 0, '\xC9', 0x1F);  // the box's corner, as UTF-8
    TerminalState terminal = showing(page, caps);
    terminal.screenKnown = false;
    const std::string bytes = frameBytes(page, terminal, caps);
    EXPECT_EQ(bytes.rfind("<f16><g16><clear>", 0), 0u) << bytes.substr(0, 40);  // black, from blue-backed white
    EXPECT_NE(bytes.find("<f231><g19>\u2554"), std::string::npos);
    EXPECT_EQ(frameBytes(page, terminal, caps), "");
}

TEST(FrameWriter, aTerminalTooSmallIsAskedToGrowAndThenRedrawn)
{
    const TerminalCapabilities caps = readableCapabilities(ColourMode::Ansi8);
    const VideoState page = pageIn(0x1F);
    TerminalState terminal = showing(page, caps);
    terminal.rows = 10;
    terminal.cols = 30;
    const std::string request = enlargeRequestBytes(terminal, caps);
    EXPECT_NE(request.find("<@0,0>QuillBeam"), std::string::npos);
    EXPECT_NE(request.find("<@1,0>at"), std::string::npos) << "words wrap at the terminal's edge";
    EXPECT_NE(request.find("30x10"), std::string::npos);
    terminal.rows = 25;
    terminal.cols = 80;
    EXPECT_NE(frameBytes(page, terminal, caps).find("<clear>"), std::string::npos);
}

}  // namespace
