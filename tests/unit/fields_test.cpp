/*
 * Types scripted keys into the field editor, the phone number reader and the abort question, then
 * checks the buffer, the echoed cells, the cursor and the beeps. The editor answers 1 when its
 * terminator ends the field, even an empty one, and -1 on Esc; the phone reader answers 1 for a
 * valid number, 0 for another and -1 on Esc. With Ctrl-Z as terminator, Enter becomes a line break
 * within the text. Beeps add up over the calls of a test, so a later count includes the earlier
 * ones.
 */
#include <cstring>

#include "harness.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"

class FieldInput : public HeadlessTest {
protected:
    int edit(const std::string& typed, int maxLength, char terminator = '\r')
    {
        type(typed);
        int result = 99;
        // The keys must include one that ends the field; otherwise run answers false and the test
        // fails here.
        EXPECT_TRUE(run([&] { result = editField(buffer, maxLength, terminator); }));
        return result;
    }
    int phone(const std::string& typed)
    {
        type(typed);
        int result = 99;
        EXPECT_TRUE(run([&] { result = readPhoneNumber(buffer); }));
        return result;
    }
    // Larger than the greatest length the tests pass, 100, with room for the closing null.
    char buffer[300];
};

TEST_F(FieldInput, AFullFieldBeepsYetItsTerminatorStillEndsIt)
{
    gotoRowCol(5, 10);
    EXPECT_EQ(edit("abc\r", 2), 1);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(machine.beeps, 2);  // the third letter and Enter
    EXPECT_EQ(textAt(5, 10, 3), "ab ");
}

TEST_F(FieldInput, AFunctionKeyOnAFullFieldBeepsTwice)
{
    // The two letters fill the field. F3 then accounts for two beeps and Enter for the third.
    EXPECT_EQ(edit("ab" + keys::F3 + "\r", 2), 1);
    EXPECT_EQ(machine.beeps, 3);
}

TEST_F(FieldInput, EscapeMarksTheBufferAndKeepsTheRest)
{
    // Filled beforehand to show that Esc overwrites only the first byte.
    std::strcpy(buffer, "xyz");
    EXPECT_EQ(edit(keys::Esc, 10), -1);
    // The cast is needed where char is signed: 0xFF would then read as -1 and not match.
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xFF);
    EXPECT_EQ(buffer[1], 'y');
    EXPECT_EQ(buffer[2], 'z');
}

TEST_F(FieldInput, RefusedCharactersBeepAndAreNotStored)
{
    // The literal is split because a b right after \x01 would be read as another hex digit. Four
    // signs and two control codes are refused, which makes six beeps.
    EXPECT_EQ(edit("a{|}~\x7F\x01"
                   "b\r",
                   20),
              1);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(machine.beeps, 6);
}

TEST_F(FieldInput, BackspaceOnAnEmptyFieldBeepsAndStays)
{
    gotoRowCol(4, 12);
    EXPECT_EQ(edit(keys::Backspace + "\r", 5), 1);
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(screenState.cursorCol, 12);
}

TEST_F(FieldInput, TypingAtColumn78WrapsToColumnTwoOfTheNextRow)
{
    gotoRowCol(10, 78);
    EXPECT_EQ(edit("Q\r", 5), 1);
    // Columns 0, 1 and 78 onward stay free of text: the letter lands at column 2 and the cursor at
    // 3.
    EXPECT_EQ(videoCell(11, 2).ch, 'Q');
    EXPECT_EQ(screenState.cursorRow, 11);
    EXPECT_EQ(screenState.cursorCol, 3);
}

TEST_F(FieldInput, MultiLineEnterIsRefusedAtTheMarginAndOnRow20)
{
    screenState.newlineMargin = true;
    // Column 2 is the left margin, where a line break is refused; row 20, tried next, is the last
    // row and has no line below to go to.
    gotoRowCol(12, 2);
    EXPECT_EQ(edit("\r" + keys::CtrlZ, 100, '\x1A'), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(machine.beeps, 1);

    gotoRowCol(20, 30);
    EXPECT_EQ(edit("\r" + keys::CtrlZ, 100, '\x1A'), 1);
    EXPECT_EQ(machine.beeps, 2);

    gotoRowCol(12, 30);
    EXPECT_EQ(edit("\r" + keys::CtrlZ, 100, '\x1A'), 1);
    EXPECT_STREQ(buffer, "\n");
    EXPECT_EQ(screenState.cursorRow, 13);
    EXPECT_EQ(screenState.cursorCol, 2);
}

TEST_F(FieldInput, MultiLineTextStopsAtRow20Column77)
{
    screenState.newlineMargin = true;
    gotoRowCol(20, 75);
    // a, b and c take columns 75 to 77, and d finds no room. Backspace then removes c, so the C
    // fits in its place.
    EXPECT_EQ(edit("abcd\r" + keys::Backspace + "C" + keys::CtrlZ, 100, '\x1A'), 1);
    EXPECT_STREQ(buffer, "abC");
    EXPECT_EQ(machine.beeps, 2);  // "d" and Enter
    EXPECT_EQ(textAt(20, 75, 3), "abC");
    EXPECT_EQ(textAt(21, 0, 5), "     ");

    // A one-line field wraps from there as before.
    gotoRowCol(20, 78);
    // newlineMargin is still set, so it is the Enter terminator that allows this wrap onto row 21.
    EXPECT_EQ(edit("Q\r", 5), 1);
    EXPECT_EQ(videoCell(21, 2).ch, 'Q');
}

TEST_F(FieldInput, BackspaceAfterALineBreakReturnsAfterTheLastCharacterAbove)
{
    screenState.newlineMargin = true;
    gotoRowCol(12, 2);
    // "hello" fills columns 2 to 6. Backspace removes the line break alone and returns to column
    // 7, not to the end of the row.
    EXPECT_EQ(edit("hello\r" + keys::Backspace + keys::CtrlZ, 100, '\x1A'), 1);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(screenState.cursorRow, 12);
    EXPECT_EQ(screenState.cursorCol, 7);
}

TEST_F(FieldInput, F1WithoutThePickerBeepsAndSuppressesTheClock)
{
    EXPECT_EQ(edit(keys::F1 + "\r", 10), 1);
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(clockState.heldStill, 1);
}

TEST_F(FieldInput, PhoneNumberWithADashStoresTheDigitsAndShowsTheDash)
{
    gotoRowCol(8, 0);
    EXPECT_EQ(phone("555-1234\r"), 1);
    EXPECT_STREQ(buffer, "5551234");
    EXPECT_EQ(textAt(8, 0, 8), "555-1234");
}

TEST_F(FieldInput, PhoneLettersBecomeKeypadDigits)
{
    gotoRowCol(8, 0);
    // C and A give 2 and each L gives 5, so CALL becomes 2255. Both buffer and screen hold the
    // digits, not the letters.
    EXPECT_EQ(phone("CALL123\r"), 1);
    EXPECT_STREQ(buffer, "2255123");
    EXPECT_EQ(textAt(8, 0, 7), "2255123");
    EXPECT_EQ(phone("q\r"), 0);
    EXPECT_EQ(machine.beeps, 1);
}

TEST_F(FieldInput, TheFifteenthDigitEndsThePhoneEntry)
{
    // No Enter is typed: the fifteenth digit ends the entry by itself. The answer is 0 because
    // fifteen digits are no valid count.
    EXPECT_EQ(phone("123456789012345"), 0);
    EXPECT_STREQ(buffer, "123456789012345");
}

TEST_F(FieldInput, BackspaceAfterADashRemovesOnlyTheDash)
{
    gotoRowCol(8, 0);
    EXPECT_EQ(phone("555-" + keys::Backspace + "1234\r"), 1);
    EXPECT_STREQ(buffer, "5551234");
    // The digits close up where the dash stood, which leaves the eighth column blank.
    EXPECT_EQ(textAt(8, 0, 8), "5551234 ");
}

TEST_F(FieldInput, PhoneEscapeAndArrowKeys)
{
    EXPECT_EQ(phone("55" + keys::Esc), -1);
    // An arrow key ends the entry as Enter does, with the number checked the same way.
    EXPECT_EQ(phone("5551234" + keys::Down), 1);
    // Backspace on the empty field, F2 and the blank beep once each; the two calls before made no
    // sound.
    EXPECT_EQ(phone(keys::Backspace + keys::F2 + " \r"), 0);
    EXPECT_EQ(machine.beeps, 3);
}

TEST(PhoneRules, ValidDigitCounts)
{
    // Seven digits are enough; eight or eleven need a leading 1, so 15551234 passes and 25551234
    // does not. A dash is not counted.
    const struct {
        const char* number;
        int valid;
    } cases[] = {{"5551234", 1},    {"15551234", 1}, {"18005551234", 1}, {"25551234", 0},
                 {"8005551234", 0}, {"", 0},         {"555-1234", 1},    {"123456789012345", 0}};
    for (const auto& c : cases) EXPECT_EQ(validPhoneDigits(c.number), c.valid) << c.number;
}

TEST(PhoneRules, KeypadDigits)
{
    // Q, Z and anything that is not a letter give the null character, not the digit '0'.
    const struct {
        char letter, digit;
    } cases[] = {{'A', '2'}, {'c', '2'}, {'S', '7'}, {'s', '7'}, {'P', '7'}, {'T', '8'},
                 {'W', '9'}, {'Y', '9'}, {'Q', 0},   {'Z', 0},   {'5', 0},   {'O', '6'}};
    for (const auto& c : cases) EXPECT_EQ(keypadDigit(c.letter), c.digit) << c.letter;
}

TEST_F(FieldInput, AskAbortTakesOnlyYAsYes)
{
    gotoRowCol(6, 6);
    type("Y");
    int answer = -5;
    ASSERT_TRUE(run([&] { answer = askAbort(); }));
    EXPECT_EQ(answer, 1);
    // The question is asked on row 24, but afterwards the cursor is back on its row and the line
    // is blank.
    EXPECT_EQ(screenState.cursorRow, 6);
    EXPECT_EQ(row(24), std::string(80, ' '));
    type("x");
    ASSERT_TRUE(run([&] { answer = askAbort(); }));
    EXPECT_EQ(answer, 0);
}

TEST_F(FieldInput, AskAbortShowsItsQuestion)
{
    EXPECT_FALSE(run([&] { askAbort(); }));
    EXPECT_EQ(trimmedRow(24), "Do you wish to abort? (Y or N)");
    // The question has 30 characters, so the cursor waits directly behind it.
    EXPECT_EQ(video.cursorCol, 30);
}
