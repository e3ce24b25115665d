#include <string>
#include <vector>

#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "directory/records.h"
#include "harness.h"
#include "screen/screen.h"

namespace {

constexpr int top = 4;  // the first row of the field in these tests

const std::string digitsMessage = "Incorrect Number of phone number digits Strike Any Key When Ready ...";
const std::string typeQuestion = "Enter 1 for Tone - 2 for Numeric - 3 for Alpha";

}  // namespace

class ToField : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "John Q Public 5551234 3\r\n"
                              "John ? Smith 5552345 3\r\n"
                              "Ann ? Lee 5553456 2\r\n"
                              "Bob ? Ray 5554567 1\r\n"
                              "Mary A Public 5555678 3\r\n");
        loadDirectory();
    }
    // Runs the field with the keys; true when it returned (its answer in lines).
    bool to(const std::string& keys, int startLines = 0)
    {
        type(keys);
        return run([&] { lines = editToField(top, startLines); });
    }
    // The selected users by first and last name, in directory order.
    std::vector<std::string> selected()
    {
        std::vector<std::string> names;
        for (const DirectoryEntry* e = userDirectory.head; e; e = e->next)
            if (e->selected) names.push_back(std::string(e->firstName) + "/" + e->lastName);
        return names;
    }
    int users()
    {
        int n = 0;
        for (const DirectoryEntry* e = userDirectory.head; e; e = e->next) ++n;
        return n;
    }
    const DirectoryEntry* lastUser()
    {
        const DirectoryEntry* e = userDirectory.head;
        while (e->next) e = e->next;
        return e;
    }
    void expectCursor(int r, int c)
    {
        EXPECT_EQ(screenState.cursorRow, r);
        EXPECT_EQ(screenState.cursorCol, c);
    }
    int lines = 99;
};

using Names = std::vector<std::string>;

TEST_F(ToField, EntriesGoDownTheRowsAndTheEmptyOneEndsTheField)
{
    EXPECT_FALSE(to("lee\r"));
    EXPECT_EQ(textAt(top, 2, 9), "     TO: ");
    EXPECT_EQ(textAt(top, 11, 3), "lee");
    expectCursor(top + 1, 11);
    EXPECT_TRUE(cursorVisible(video));

    resetProgramState();
    loadDirectory();
    EXPECT_TRUE(to("lee\rray\r\r", 2));
    EXPECT_EQ(lines, 5);  // two entries and the empty one, on top of the 2 given
    EXPECT_EQ(selected(), (Names{"Ann/Lee", "Bob/Ray"}));
    EXPECT_EQ(textAt(top + 1, 11, 3), "ray");
}

TEST_F(ToField, FourColumnsDownToRow13ThenTheAreaIsClearedAndCountingStartsAgain)
{
    writeFile("group.idx", "~Team\r\nAnn Lee\r\n");
    loadGroups();
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "team\r";  // rows 4 to 13 in each of four columns

    EXPECT_FALSE(to(forty.substr(0, 39 * 5)));
    expectCursor(13, 56);
    for (int col : {11, 26, 41}) EXPECT_EQ(textAt(13, col, 4), "team");
    EXPECT_EQ(textAt(top, 56, 4), "team");

    resetProgramState();
    loadDirectory();
    loadGroups();
    EXPECT_TRUE(to(forty + "ray\r\r", 7));
    EXPECT_EQ(lines, 2);  // set back to 0 when the first column came round again
    // The clearing starts at column 9, the label's colon.
    EXPECT_EQ(textAt(top, 2, 13), "     TO  ray ");
    for (int r = top + 1; r <= 14; ++r) EXPECT_EQ(textAt(r, 9, 70), std::string(70, ' ')) << r;
    EXPECT_EQ(selected(), (Names{"Ann/Lee", "Bob/Ray"}));
}

TEST_F(ToField, AllInAnyCaseSelectsEveryUserAndEndsTheField)
{
    for (const char* all : {"all", "ALL", "aLl", "All Staff"}) {
        clearSelectionMarks();
        EXPECT_TRUE(to(std::string(all) + "\r")) << all;  // no closing empty entry needed
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(selected().size(), 5u) << all;
    }
}

TEST_F(ToField, NamesAndNumbersFindTheirUser)
{
    const struct {
        std::string typed;
        Names found;
    } cases[] = {
        {"public", {"John/Public"}},  // last name, the earlier user wins
        {"JOHN", {"John/Public"}},    // first name, the earlier user wins
        {"mary", {"Mary/Public"}},        {"John Q Public", {"John/Public"}},
        {"John Public", {"John/Public"}},                             // any middle name
        {"mary public", {"Mary/Public"}}, {"555-3456", {"Ann/Lee"}},  // the dash does not count
        {"5554567", {"Bob/Ray"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        clearSelectionMarks();
        EXPECT_TRUE(to(c.typed + "\r\r")) << c.typed;
        EXPECT_EQ(selected(), c.found) << c.typed;
        EXPECT_EQ(users(), 5);
    }
}

TEST_F(ToField, ARecipientTypedAgainIsOfferedForRemoval)
{
    EXPECT_FALSE(to("lee\rLee\r"));
    EXPECT_EQ(trimmedRow(24), "User already on page list - Delete ?");

    for (const auto& [answer, kept] : {std::pair{"y", false}, std::pair{"n", true}}) {
        resetProgramState();
        loadDirectory();
        EXPECT_TRUE(to(std::string("lee\rLee\r") + answer + "\r"));
        EXPECT_EQ(!selected().empty(), kept) << answer;
        EXPECT_EQ(trimmedRow(24), "");
        EXPECT_EQ(lines, 3);
        EXPECT_EQ(textAt(top + 1, 11, 3), "Lee");  // the entry stays; the next went below it
    }
}

TEST_F(ToField, ANewNumberIsOfferedAsAOneOffRecipient)
{
    EXPECT_FALSE(to("555123456\r"));  // nine digits
    EXPECT_EQ(trimmedRow(24), digitsMessage);
    expectCursor(24, static_cast<int>(digitsMessage.size()) + 1);
    EXPECT_EQ(machine.beeps, 1);

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(to("555123456\r "));
    EXPECT_EQ(textAt(top, 10, 12), std::string(12, ' '));  // erased; the next goes in its place
    expectCursor(top, 11);
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(users(), 5);

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(to("15551234\r"));  // eight digits beginning with 1
    EXPECT_EQ(trimmedRow(24), typeQuestion);

    resetProgramState();
    loadDirectory();
    const int beeps = machine.beeps;
    EXPECT_TRUE(to("15551234\rx3\r"));
    EXPECT_EQ(machine.beeps - beeps, 1);  // the "x"
    ASSERT_EQ(users(), 6);
    const DirectoryEntry* added = lastUser();
    EXPECT_STREQ(added->firstName, "15551234");  // shown as its name
    EXPECT_STREQ(added->middleName, "");
    EXPECT_STREQ(added->lastName, "");
    EXPECT_STREQ(added->pagerNumber, "15551234");  // paged as typed
    EXPECT_EQ(added->pagerType, pagerAlpha);
    EXPECT_EQ(added->selected, 1);
    EXPECT_EQ(added->deleted, 0);
    EXPECT_EQ(textAt(top, 11, 8), "15551234");
    EXPECT_EQ(lines, 2);
}

TEST_F(ToField, AOneOffRecipientIsNeverWrittenToTheDirectoryFile)
{
    const std::string before = readFile("USER.IDX");
    EXPECT_TRUE(to("Zed Zulu\ry555 9999\r2\r"));  // the number as typed, blank and all
    ASSERT_EQ(users(), 6);
    userDirectory.head->deleted = 1;  // a deletion in the users list rewrites the file
    ASSERT_EQ(saveDirectory(), DirectorySave::written);
    EXPECT_EQ(readFile("USER.IDX"), before.substr(before.find('\n') + 1));
}

TEST_F(ToField, ANumberCutByABlankIsRefusedRatherThanPagedShort)
{
    // The entry holds seven digits but only "555" would be stored and paged.
    EXPECT_TRUE(to("555 1234\r \r"));
    EXPECT_EQ(users(), 5);
    EXPECT_EQ(machine.beeps, 1);
}

TEST_F(ToField, ANewNameIsConfirmedAndGetsANumberAndAType)
{
    EXPECT_FALSE(to("Zed Zulu\r"));
    EXPECT_EQ(trimmedRow(24), "Is this name correct? (Y or N)");
    expectCursor(24, 31);
    EXPECT_FALSE(to("Zed Zulu\ry"));
    EXPECT_EQ(trimmedRow(24), "Please input pager number?");
    expectCursor(24, 27);
    EXPECT_TRUE(to("Zed Zulu\ry555-9999\r2\r"));
    ASSERT_EQ(users(), 6);
    EXPECT_STREQ(lastUser()->firstName, "Zed");
    EXPECT_STREQ(lastUser()->lastName, "Zulu");
    EXPECT_STREQ(lastUser()->pagerNumber, "555-9999");
    EXPECT_EQ(lastUser()->pagerType, pagerNumeric);
    EXPECT_EQ(selected(), (Names{"Zed/Zulu"}));

    // A single word becomes the last name.
    resetProgramState();
    loadDirectory();
    EXPECT_TRUE(to("Nemo\ry5550000\r3\r\r"));
    EXPECT_STREQ(lastUser()->firstName, "");
    EXPECT_STREQ(lastUser()->lastName, "Nemo");
}

TEST_F(ToField, DecliningAOneOffErasesTheEntryAndAddsNothing)
{
    const std::string declines[] = {
        "John X Public\rn",             // not the name meant
        "Zed\ry" + keys::Esc,           // ESC at the number
        "Zed\ry555\r ",                 // a refused number, then any key
        "Zed\ry5559999\r" + keys::Esc,  // ESC at the type
        "#12\r",                        // neither a letter nor a digit first
    };
    for (const auto& keysTyped : declines) {
        resetProgramState();
        loadDirectory();
        EXPECT_TRUE(to(keysTyped + "\r")) << keysTyped;
        EXPECT_EQ(users(), 5) << keysTyped;
        EXPECT_EQ(textAt(top, 10, 16), std::string(16, ' ')) << keysTyped;
        EXPECT_EQ(lines, 2) << keysTyped;  // the erased entry still counts
    }
}

TEST_F(ToField, EscapeOnAnEmptyEntryAsksToAbort)
{
    EXPECT_FALSE(to("lee\r" + keys::Esc));
    EXPECT_EQ(trimmedRow(24), "Do you wish to abort? (Y or N)");

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(to("lee\r" + keys::Esc + "n"));
    expectCursor(top + 1, 11);  // the same row again

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(to("lee\rray" + keys::Esc));  // something typed: erased, same row
    expectCursor(top + 1, 11);
    EXPECT_EQ(textAt(top + 1, 11, 3), "   ");

    resetProgramState();
    loadDirectory();
    EXPECT_TRUE(to("lee\r" + keys::Esc + "y"));
    EXPECT_EQ(lines, -1);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(textAt(top, 2, 12), "     TO     ");
    expectCursor(top, 11);
}

TEST_F(ToField, AGroupNameSelectsItsMembers)
{
    writeFile("group.idx", "~Night Shift\r\nAnn Lee\r\nBob Ray\r\n~Day\r\nMary Public\r\n");
    loadGroups();
    EXPECT_TRUE(to("night shift\r\r"));
    EXPECT_EQ(selected(), (Names{"Ann/Lee", "Bob/Ray"}));
    EXPECT_EQ(users(), 5);
}

TEST_F(ToField, NoMemoryForAOneOffAddsNothing)
{
    recordHeap.allocationBudget = 0;
    EXPECT_FALSE(to("5559999\r3"));
    EXPECT_EQ(trimmedRow(24), "Memory full");
    EXPECT_EQ(users(), 5);
    EXPECT_EQ(textAt(top, 11, 7), "       ");
    expectCursor(top, 11);
}
