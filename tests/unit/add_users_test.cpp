/*
 * Runs the screen that adds users on the headless machine, feeding it scripted keys and checking
 * the text, cursor, beeps and USER.IDX that result. Where addWith gives false, the keys ran out
 * with the screen still waiting, and the checks read it as it stood at that prompt. Tests with
 * several runs reset the program in between, and those that need existing users write the file and
 * load it first.
 */
#include <filesystem>
#include <string>

#include "directory/add_users.h"
#include "directory/directory.h"
#include "directory/directory_list.h"
#include "harness.h"
#include "platform/files.h"
#include "screen/screen.h"

class AddingUser : public HeadlessTest {
protected:
    // Types the keys into the ADDING USER screen; true when it was left.
    bool addWith(const std::string& keys)
    {
        type(keys);
        return run([] { addUsers(); });
    }
};

TEST_F(AddingUser, TheScreenAndItsPrompts)
{
    // No type is given, so the run ends at the third field. The name on screen is still as typed;
    // the capitals appear in the stored record.
    EXPECT_FALSE(addWith("ann lee\r5551234\r"));
    EXPECT_EQ(textAt(1, 34, 11), "ADDING USER");
    EXPECT_EQ(attrAt(1, 34), promptAttribute());
    EXPECT_EQ(textAt(10, 2, 16), "Enter FULL Name ");
    EXPECT_EQ(textAt(10, 23, 7), "ann lee");
    EXPECT_EQ(textAt(12, 2, 20), " Enter Pager Number ");
    EXPECT_EQ(textAt(14, 2, 18), " Enter Pager Type ");
    EXPECT_EQ(trimmedRow(24), "1 - Tone, 2 - Numeric, 3- Alpha");
    EXPECT_EQ(video.cursorRow, 14);
    EXPECT_EQ(video.cursorCol, 23);
}

TEST_F(AddingUser, NamesAreStoredCapitalisedWithQuestionMarksForEmptyParts)
{
    const struct {
        const char *typed, *stored;
    } cases[] = {
        {"ann lee", "Ann ? Lee"},
        {"smith", "? ? Smith"},  // a single word is the last name
        {"john q public extra", "John Q Public"},
        {"mary anne-marie-louise-therese jo", "Mary Anne-marie-louise-t Jo"},  // a word cut to 19
    };
    std::string expected;
    std::string keys;
    int n = 0;
    for (const auto& c : cases) {
        // Distinct numbers, 5551000 to 5551003, keep the duplicate question from taking a key
        // meant for another prompt.
        const std::string number = std::to_string(5551000 + n++);
        // After the number come type 3, y to store and y for another name; the very last y becomes
        // n below so that the screen is left.
        keys += std::string(c.typed) + "\r" + number + "\r3yy";
        expected += std::string(c.stored) + " " + number + " 3\r\n";
    }
    keys.back() = 'n';
    EXPECT_TRUE(addWith(keys));
    EXPECT_EQ(readFile("USER.IDX"), expected);
    EXPECT_STREQ(userDirectory.head->lastName, "Lee");  // read again into memory
}

TEST_F(AddingUser, TheTypeWordAndAnAnswerOtherThanYesStoresNothing)
{
    // The x is refused, 2 sets the type, the first n declines to store and the second declines
    // another name.
    EXPECT_TRUE(addWith("ann lee\r5551234\rx2nn"));
    EXPECT_EQ(textAt(14, 23, 7), "NUMERIC");
    EXPECT_EQ(machine.beeps, 1);  // the "x"
    EXPECT_FALSE(exists("USER.IDX"));
}

TEST_F(AddingUser, EscOnTheEmptyNameAsksWhetherToAbort)
{
    // n returns to the empty name field; y in the second run goes on to the question about another
    // name, so that run has not left the screen either.
    EXPECT_FALSE(addWith(keys::Esc + "n"));
    EXPECT_EQ(video.cursorRow, 10);
    EXPECT_EQ(video.cursorCol, 23);
    EXPECT_EQ(trimmedRow(24), "");

    resetProgramState();
    EXPECT_FALSE(addWith(keys::Esc + "y"));
    EXPECT_EQ(trimmedRow(24), "Add Another Name? (Y or N)");
    EXPECT_FALSE(exists("USER.IDX"));
}

TEST_F(AddingUser, EscAfterTypingBlanksTheFieldForANewAttempt)
{
    EXPECT_TRUE(addWith("bob" + keys::Esc + "ann lee\r5551234\r3yn"));
    EXPECT_EQ(readFile("USER.IDX"), "Ann ? Lee 5551234 3\r\n");
}

TEST_F(AddingUser, ANameAlreadyEnteredIsRefused)
{
    writeFile("USER.IDX", "Ann ? Lee 5551234 3\r\n");
    loadDirectory();
    // Case does not matter in the comparison, and a missing middle name equals the stored question
    // mark.
    EXPECT_FALSE(addWith("ANN LEE\r"));
    EXPECT_EQ(trimmedRow(24), "Name is Already Entered");
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(textAt(10, 2, 16), "Enter FULL Name ");
    EXPECT_EQ(textAt(10, 20, 60), std::string(60, ' '));
    EXPECT_EQ(video.cursorCol, 23);
}

TEST_F(AddingUser, TenDigitsAreRefusedElevenBeginningWithOneAreListedWithDashes)
{
    EXPECT_FALSE(addWith("ann lee\r5551234567\r"));
    EXPECT_EQ(trimmedRow(24), "Incorrect Number of phone number digits");
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(textAt(12, 22, 12), std::string(12, ' '));

    resetProgramState();
    // The refused ten digits leave an empty field, so the eleven typed next stand alone.
    EXPECT_TRUE(addWith("ann lee\r5551234567\r15551234567\r3yn"));
    EXPECT_EQ(readFile("USER.IDX"), "Ann ? Lee 15551234567 3\r\n");
    EXPECT_FALSE(run([] { listDirectory(directoryViewMode); }));  // stays on the list
    EXPECT_EQ(textAt(0, 30, 14), "1-555-123-4567");
}

TEST_F(AddingUser, ADuplicateNumberAsksAndYesSharesIt)
{
    writeFile("USER.IDX", "Bob ? Smith 5551234 3\r\n");
    loadDirectory();
    // The dash typed here does not hide the match with the stored 5551234.
    EXPECT_FALSE(addWith("ann lee\r555-1234\r"));
    EXPECT_EQ(trimmedRow(24), "Duplicate Pager Number  Continue? (Y or N)");
    EXPECT_EQ(video.cursorCol, 43);

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(addWith("ann lee\r555-1234\ry"));
    EXPECT_EQ(trimmedRow(24), "1 - Tone, 2 - Numeric, 3- Alpha");

    resetProgramState();
    loadDirectory();
    // Only the number is shared: the new record carries its own type, 1 beside Bob's 3.
    EXPECT_TRUE(addWith("ann lee\r5551234\ry1yn"));
    EXPECT_EQ(readFile("USER.IDX"), "Bob ? Smith 5551234 3\r\nAnn ? Lee 5551234 1\r\n");
}

TEST_F(AddingUser, NoToADuplicateNumberEmptiesTheField)
{
    writeFile("USER.IDX", "Bob ? Smith 5551234 3\r\n");
    loadDirectory();
    EXPECT_TRUE(addWith("ann lee\r5551234\rn5552345\r2yn"));
    EXPECT_EQ(readFile("USER.IDX"), "Bob ? Smith 5551234 3\r\nAnn ? Lee 5552345 2\r\n");
}

TEST_F(AddingUser, AUserFileThatCannotBeOpenedStoresNothingAndSaysSo)
{
    std::filesystem::create_directory("USER.IDX");
    EXPECT_FALSE(addWith("ann lee\r5551234\r3y"));
    EXPECT_EQ(trimmedRow(24), "Access Denied-please correct");  // a directory stands in its place
    EXPECT_EQ(openFileCount(), 0);

    resetProgramState();
    // The added space dismisses the message, and the screen goes on to its next question.
    EXPECT_FALSE(addWith("ann lee\r5551234\r3y "));
    EXPECT_EQ(trimmedRow(24), "Add Another Name? (Y or N)");
}
