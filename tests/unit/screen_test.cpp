/*
 * Draws on an in-memory page of 25 rows by 80 columns and reads its cells back, first for the
 * screen primitives and then for the key bars. Both suite names are aliases of one fixture, so
 * they start from the same setup. Two cursors are watched: screenState holds the position the
 * primitives work from, and video holds the one the display shows. A primitive that must leave the
 * cursor alone is checked against both.
 */
#include <cstring>

#include "common/settings_record.h"
#include "harness.h"
#include "screen/keybars.h"
#include "screen/screen.h"

using ScreenPrimitives = HeadlessTest;

TEST_F(ScreenPrimitives, PutTextNewlineReturnsToColumnZeroExceptOnTheStatusRow)
{
    putText("A\nB", 5, 10, 0x1F);
    EXPECT_EQ(videoCell(5, 10).ch, 'A');
    EXPECT_EQ(videoCell(6, 0).ch, 'B');

    // Row 24 is the last one, so the newline is dropped there: A stays at column 10 and B follows
    // at column 11.
    putText("A\nB", 24, 10, 0x1F);
    EXPECT_EQ(textAt(24, 10, 2), "AB");
}

TEST_F(ScreenPrimitives, PutCharNewlineHonoursTheMargin)
{
    gotoRowCol(12, 40);
    putChar('\n', 0x1F, true);
    EXPECT_EQ(screenState.cursorRow, 13);
    EXPECT_EQ(screenState.cursorCol, 0);
    screenState.newlineMargin = true;
    putChar('\n', 0x1F, true);
    EXPECT_EQ(screenState.cursorRow, 14);
    EXPECT_EQ(screenState.cursorCol, 2);
    EXPECT_EQ(video.cursorRow, 14);
    gotoRowCol(24, 7);
    putChar('\n', 0x1F, true);
    EXPECT_EQ(screenState.cursorRow, 24);
}

TEST_F(ScreenPrimitives, PutCharPastTheLastColumnWritesTheNextRowAndNothingBeyondThePage)
{
    // Column 80 is one past the end of a row. Cells are counted along the page, so 3 * 80 + 80 =
    // 320 is row 4, column 0, while 24 * 80 + 80 = 2000 is one past the last cell and must not be
    // written.
    gotoRowCol(3, 80);
    putChar('X', 0x1F, true);
    EXPECT_EQ(videoCell(4, 0).ch, 'X');
    const auto before = video.cells;
    gotoRowCol(24, 80);
    putChar('Y', 0x1F, true);
    EXPECT_EQ(video.cells, before);
}

TEST_F(ScreenPrimitives, ShowStatusClearsTheRowInTheMessageAttributeAndKeepsTheCursor)
{
    putText("old status text that is long", 24, 0, 0x1F);
    gotoRowCol(7, 33);
    showStatus("Hello", 24, 0, 0x4E);
    EXPECT_EQ(row(24), "Hello" + std::string(75, ' '));
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attrAt(24, c), 0x4E) << c;
    EXPECT_EQ(screenState.cursorRow, 7);
    EXPECT_EQ(screenState.cursorCol, 33);
    EXPECT_EQ(video.cursorRow, 7);
    EXPECT_EQ(video.cursorCol, 33);
}

TEST_F(ScreenPrimitives, DrawBoxFramesOutsideTheRowsAndFromTheLeftColumn)
{
    // The rows given are the inside of the box, so the frame lies at rows 8 and 16. The columns
    // differ: the left side stands on column 26 itself, the right side one past 51.
    drawBox(9, 26, 15, 51);
    EXPECT_EQ(videoCell(8, 26).ch, 0xC9);
    EXPECT_EQ(videoCell(8, 52).ch, 0xBB);
    EXPECT_EQ(videoCell(16, 26).ch, 0xC8);
    EXPECT_EQ(videoCell(16, 52).ch, 0xBC);
    for (int r = 9; r <= 15; ++r) {
        EXPECT_EQ(videoCell(r, 26).ch, 0xBA);
        EXPECT_EQ(videoCell(r, 52).ch, 0xBA);
    }
    EXPECT_EQ(videoCell(8, 40).ch, 0xCD);
}

TEST_F(ScreenPrimitives, ClearAreaIsARunOfCellsAndRedrawsTheFrame)
{
    for (auto& cell : video.cells) cell = Cell{'x', 0x07};
    // The cleared run goes from cell 5 * 80 + 40 = 440 to cell 6 * 80 + 10 = 490 and is not a
    // rectangle. The checks keep off columns 0 and 79, where the frame is drawn over the blanks.
    clearArea(5, 40, 6, 10);
    EXPECT_EQ(textAt(5, 39, 2), "x ");
    EXPECT_EQ(row(5).substr(40, 39), std::string(39, ' '));
    EXPECT_EQ(textAt(6, 1, 10), std::string(10, ' '));
    EXPECT_EQ(textAt(6, 11, 1), "x");
    EXPECT_EQ(videoCell(0, 0).ch, 0xC9);  // frame drawn again
    EXPECT_EQ(videoCell(21, 79).ch, 0xBC);

    clearArea(10, 0, 25, 79);  // beyond the page: ends at its last cell
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(22), std::string(80, ' '));
}

TEST_F(ScreenPrimitives, PutNumberWritesSevenBlanksAfterTheDigits)
{
    for (auto& cell : video.cells) cell = Cell{'x', 0x07};
    putNumber(-12, 6, 20, 0x1F);
    EXPECT_EQ(textAt(6, 19, 12), "x-12       x");
}

TEST_F(ScreenPrimitives, PromptAttributeIsGreyBackgroundInTheNormalBackgroundColour)
{
    // The prompt takes the background digit, without its blink bit, as a bright foreground on
    // grey: 0x1F gives 1, then 1 + 8 = 9, hence 0x79, and 0x9E gives the same. Blinking adds 0x80.
    const struct {
        uint8_t screen, prompt, blinking;
    } cases[] = {{0x1F, 0x79, 0xF9}, {0x9E, 0x79, 0xF9}, {0x70, 0x7F, 0xFF}, {0x07, 0x78, 0xF8}};
    for (const auto& c : cases) {
        settings.screenAttribute = c.screen;
        EXPECT_EQ(promptAttribute(), c.prompt) << int(c.screen);
        EXPECT_EQ(blinkingPromptAttribute(), c.blinking) << int(c.screen);
    }
}

TEST_F(ScreenPrimitives, PaintAttributesStartsOneCellBeforeTheCursor)
{
    gotoRowCol(3, 10);
    // A count of 5 paints six cells, 9 to 14. That is why 2000 from the top left corner still
    // reaches the last cell, 1999.
    paintAttributes(0x70, 5);
    EXPECT_EQ(attrAt(3, 8), 0x07);
    for (int c = 9; c <= 14; ++c) EXPECT_EQ(attrAt(3, c), 0x70) << c;
    EXPECT_EQ(attrAt(3, 15), 0x07);
    gotoRowCol(0, 0);
    paintAttributes(0x70, 2000);  // the cell before the page is skipped
    for (const Cell& cell : video.cells) EXPECT_EQ(cell.attr, 0x70);
}

TEST_F(ScreenPrimitives, PutCharsWritesCharactersOnly)
{
    putText("abcdef", 2, 2, 0x4F);
    gotoRowCol(9, 9);
    // The 0x1F passed here does not reach the cells, which keep the 0x4F they had.
    putChars("XYZ", 0x1F, 2, 3);
    EXPECT_EQ(textAt(2, 2, 6), "aXYZef");
    EXPECT_EQ(attrAt(2, 3), 0x4F);
    EXPECT_EQ(screenState.cursorRow, 9);
    EXPECT_EQ(video.cursorRow, 9);
}

TEST_F(ScreenPrimitives, SaveAndRestoreScreenAndListScrolling)
{
    for (int r = 0; r < 25; ++r) putText(std::string(1, char('A' + r)).c_str(), r, 0, 0x1F);
    saveScreen();
    scrollListUp(1, 0x1F);
    EXPECT_EQ(videoCell(0, 0).ch, 'B');
    EXPECT_EQ(videoCell(21, 0).ch, 'W');
    EXPECT_EQ(videoCell(22, 0).ch, ' ');
    EXPECT_EQ(videoCell(23, 0).ch, 'X');  // outside the list window
    // Were the page not put back, row 1 would show B and not A after the scroll down.
    restoreScreen();
    scrollListDown(1, 0x1F);
    EXPECT_EQ(videoCell(0, 0).ch, ' ');
    EXPECT_EQ(videoCell(1, 0).ch, 'A');
    EXPECT_EQ(videoCell(22, 0).ch, 'V');
    EXPECT_EQ(videoCell(24, 0).ch, 'Y');
}

TEST_F(ScreenPrimitives, CursorShapeAndTheSavedCursorRoundTrip)
{
    video.cursorRow = 4;
    video.cursorCol = 9;
    saveDosCursor();
    cursorOff();
    EXPECT_FALSE(cursorVisible(video));
    cursorOn();
    EXPECT_TRUE(cursorVisible(video));
    gotoRowCol(20, 20);
    cursorOff();
    restoreDosCursor();
    EXPECT_EQ(video.cursorRow, 4);
    EXPECT_EQ(video.cursorCol, 9);
    EXPECT_TRUE(cursorVisible(video));
}

using KeyBars = HeadlessTest;

TEST_F(KeyBars, MainBarLayout)
{
    mainKeyBar();
    EXPECT_EQ(trimmedRow(22), "  MAIN:    F1      F2      F3      F4      F5      F6");
    EXPECT_EQ(trimmedRow(23), "          Make    User    Util    Tel Dir List Q  Dos");
    EXPECT_EQ(attrAt(22, 10), promptAttribute());
    EXPECT_EQ(attrAt(23, 10), screenAttribute());
    EXPECT_FALSE(cursorVisible(video));
}

TEST_F(KeyBars, ABarClearsOnlyItsOwnCells)
{
    mainKeyBar();
    // The user bar leaves the F6 cells alone, so the main bar's Dos stays at column 50.
    userKeyBar();
    EXPECT_EQ(textAt(23, 50, 3), "Dos");
    EXPECT_EQ(textAt(23, 10, 3), "ADD");
}

TEST_F(KeyBars, QueueBarBlanksTheCellsOfF5ToF7)
{
    // The message bar goes first so that there is text to blank, such as its Exit at column 58.
    messageKeyBar();
    queueKeyBar();
    for (int r : {22, 23})
        for (int c : {42, 50, 58}) EXPECT_EQ(textAt(r, c, 5), "     ") << r << "," << c;
    EXPECT_EQ(textAt(23, 34, 4), "Exit");
}

TEST_F(KeyBars, MessageBarLeavesTheStatusLineBlank)
{
    status("something");
    messageKeyBar();
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(textAt(23, 58, 4), "Exit");
}

TEST_F(KeyBars, BeepSoundsOnlyWithAnAlarmTime)
{
    beep();
    EXPECT_EQ(machine.beeps, 1);
    settings.alarmTime = 0;
    beep();
    EXPECT_EQ(machine.beeps, 1);
}
