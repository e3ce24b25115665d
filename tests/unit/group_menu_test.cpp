/*
 * Drives the Group menu with scripted keys and checks what the user would see and what ends up in
 * group.idx. The fixture loads a directory of three users, a test may load groups on top of it,
 * and then the keys run through the real menu. A run that ends false stopped at a prompt for lack
 * of keys, so the screen can be read at that point; one that ends true left with F6. A reset
 * between runs leaves the files alone, and the test loads again what the next run needs.
 */
#include <string>

#include "directory/directory.h"
#include "directory/group_menu.h"
#include "directory/groups.h"
#include "directory/records.h"
#include "harness.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace {

const std::string anyKey = " ";

}  // namespace

class GroupMenu : public HeadlessTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it resets the directory records and moves into the fresh
        // folder where USER.IDX is then written.
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "John ? Smith 5551234 3\r\nMary A Jones 5553456 1\r\n"
                              "Bartholomew Maximilian Featherstonehaugh 5554567 3\r\n");
        loadDirectory();
    }
    void groups(const std::string& text)
    {
        writeFile("group.idx", text);
        loadGroups();
    }
    // Runs the Group menu with the keys; true when it was left with F6.
    bool menuWith(const std::string& keys)
    {
        type(keys);
        return run([] { groupMenu(); });
    }
    std::string status() { return trimmedRow(24); }
};

TEST_F(GroupMenu, AddingGroupsComparesWithoutCaseAndStoresCapitalised)
{
    // The Enter ends the field and the y after it answers the question that follows. The second
    // name differs only in case.
    EXPECT_FALSE(menuWith(keys::F1 + "west coast\ry" + "WEST COAST\r"));
    EXPECT_EQ(status(), "Group already exists... Press any key to continue");
    EXPECT_EQ(clockState.heldStill, 1);

    resetProgramState();
    // The first run's group is gone with the reset, so the same name is accepted once more. The
    // space dismisses the refusal, y asks for a further name, n goes back to the menu and F6
    // writes the file.
    EXPECT_TRUE(menuWith(keys::F1 + "west coast\ry" + "WEST COAST\r" + anyKey + "y" + "sales\rn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~West Coast\r\n~Sales\r\n");
}

TEST_F(GroupMenu, PromptsStandOnTheStatusLineWithTheCursorAfterThem)
{
    const struct {
        std::string key, prompt;
    } cases[] = {{keys::F1, "Enter New Group Name"},
                 {keys::F2, "Enter Group To Delete"},
                 {keys::F3, "Enter Group to List or <CR> for all"},
                 {keys::F4, "User Name to add to group"},
                 {keys::F5, "Enter group name to delete user from:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        resetProgramState();
        EXPECT_FALSE(menuWith(c.key));
        EXPECT_EQ(status(), c.prompt);
        EXPECT_EQ(video.cursorRow, 24);
        // One blank stands between prompt and cursor, two for F5: the 20 characters of "Enter New
        // Group Name" put the cursor in column 21, the 37 of the F5 prompt in column 39.
        EXPECT_EQ(video.cursorCol, static_cast<int>(c.prompt.size()) + (c.key == keys::F5 ? 2 : 1)) << c.prompt;
        EXPECT_TRUE(cursorVisible(video));
    }
}

TEST_F(GroupMenu, EscOnAnEmptyFieldAsksToAbort)
{
    EXPECT_FALSE(menuWith(keys::F1 + keys::Esc));
    EXPECT_EQ(status(), "Do you wish to abort? (Y or N)");

    resetProgramState();
    EXPECT_FALSE(menuWith(keys::F1 + keys::Esc + "n"));
    EXPECT_EQ(status(), "Enter New Group Name");

    resetProgramState();
    EXPECT_TRUE(menuWith(keys::F1 + keys::Esc + "y" + keys::F6));
    EXPECT_EQ(userGroups.list, nullptr);
}

TEST_F(GroupMenu, KeysThatAreNoCommandBeep)
{
    EXPECT_TRUE(menuWith("a" + keys::F7 + keys::Up + keys::F6));
    // F7 and Up are two bytes each but count as one key, so three beeps and not five.
    EXPECT_EQ(machine.beeps, 3);
    EXPECT_EQ(textAt(22, 2, 5), "Group");
}

TEST_F(GroupMenu, TheNamePanelShowsLiveGroupsFourToARowAboveTheKeyBar)
{
    std::string file = "~Sales\r\n~Gone\r\n~Ops\r\n";
    // With Gone marked, Gi is live name number i + 3. Counted from 0 that is i + 2, which gives
    // row 1 + (i + 2) / 4 and column 1 + 20 * ((i + 2) % 4): G2 starts row 2, G81 ends row 21, and
    // G82 to G89 find no room.
    for (int i = 0; i < 90; ++i) file += "~G" + std::to_string(i) + "\r\n";
    groups(file);
    findGroup("gone")->deleted = 1;
    EXPECT_FALSE(menuWith(keys::F1));
    EXPECT_EQ(textAt(1, 1, 5), "Sales");
    EXPECT_EQ(textAt(1, 21, 3), "Ops");
    EXPECT_EQ(textAt(1, 41, 2), "G0");
    EXPECT_EQ(textAt(2, 1, 2), "G2");
    EXPECT_EQ(textAt(21, 61, 3), "G81");  // the 84th live name: the last that fits
    EXPECT_EQ(textAt(22, 2, 5), "Group");
    EXPECT_EQ(textAt(23, 10, 5), "Add G");
}

TEST_F(GroupMenu, DeletingAGroupIsAToggleAppliedOnExit)
{
    groups("~Sales\r\nJohn Smith\r\n~Ops\r\n");
    EXPECT_FALSE(menuWith(keys::F2 + "SALES\r"));
    EXPECT_EQ(status(), "SALES Delete? (Y or N)");

    resetProgramState();
    // A run that stops at a prompt has not written the file, so loading again brings Sales back
    // unmarked.
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F2 + "sales\ry" + "y" + "sales\r"));
    EXPECT_EQ(status(), "sales Undelete? (Y or N)");

    resetProgramState();
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F2 + "sales\ry" + "y" + "xyz\r"));
    EXPECT_EQ(status(), "xyz No Group");

    resetProgramState();
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F2 + "sales\ryn" + keys::F4));
    EXPECT_EQ(textAt(1, 1, 5), "Ops  ");  // gone from the panel at once

    resetProgramState();
    loadGroups();
    EXPECT_TRUE(menuWith(keys::F2 + "sales\ryn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Ops\r\n");

    resetProgramState();
    groups("~Sales\r\nJohn Smith\r\n~Ops\r\n");
    EXPECT_TRUE(menuWith(keys::F2 + "sales\ry" + "y" + "sales\ryn" + keys::F6));  // deleted, then undeleted
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\nJohn Smith\r\n~Ops\r\n");
}

TEST_F(GroupMenu, AddingAUserToAGroup)
{
    groups("~Sales\r\n");
    // The user is asked for before the group. Names are stored as typed, with capitals set: the
    // directory's Mary A Jones is found by "mary jones" and written as Mary Jones.
    EXPECT_TRUE(menuWith(keys::F4 + "john smith\rsales\ry" + "mary jones\rSALES\rn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\nJohn Smith\r\nMary Jones\r\n");
}

TEST_F(GroupMenu, AddingAUserRefusals)
{
    // An unknown user is refused before the group is asked for, and is the only case that beeps.
    // The other messages repeat the names as typed.
    const struct {
        std::string typed, message;
        int beeps;
    } cases[] = {
        {"bob jones\r", "User is not in the paging list Strike Any Key When Ready ...", 1},
        {"john smith\rops\r", "ops Group does not exist... Press any key to continue", 0},
        {"JOHN SMITH\rsales\r", "JOHN SMITH already entered in sales group Strike Any Key When Ready ...", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        resetProgramState();
        loadDirectory();
        groups("~Sales\r\nJohn Smith\r\n");
        // The beep counter belongs to the fixture, and the reset leaves it alone; without this the
        // first case's beep would count in the second.
        machine.beeps = 0;
        EXPECT_FALSE(menuWith(keys::F4 + c.typed));
        EXPECT_EQ(status(), c.message);
        EXPECT_EQ(machine.beeps, c.beeps) << c.message;
    }
}

TEST_F(GroupMenu, AfterARefusalTheAnotherQuestionFollows)
{
    groups("~Sales\r\nJohn Smith\r\n");
    EXPECT_FALSE(menuWith(keys::F4 + "JOHN SMITH\rsales\r" + anyKey));
    EXPECT_EQ(status(), "Add Another User To A Group? (Y or N)");
    resetProgramState();
    loadDirectory();
    groups("~Sales\r\nJohn Smith\r\n");
    EXPECT_TRUE(menuWith(keys::F4 + "JOHN SMITH\rsales\r" + anyKey + "n" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\nJohn Smith\r\n");
}

TEST_F(GroupMenu, DeletingAUserFromAGroup)
{
    groups("~Sales\r\nJohn Smith\r\nMary A Jones\r\n");
    // Here the group comes first and the user second, the reverse of F4.
    EXPECT_FALSE(menuWith(keys::F5 + "sales\rjohn smith\r"));
    EXPECT_EQ(status(), "john smith Delete? (Y or N)");

    resetProgramState();
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F5 + "sales\rbob\r"));
    EXPECT_EQ(status(), "bob Not Found In sales group");

    resetProgramState();
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F5 + "ops\r"));
    EXPECT_EQ(status(), "ops Group does not exist... Press any key to continue");

    resetProgramState();
    loadGroups();
    EXPECT_TRUE(menuWith(keys::F5 + "sales\rjohn smith\ryn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\nMary A Jones\r\n");
}

TEST_F(GroupMenu, AFortyCharacterMemberIsKeptWholeAndCanBeDeleted)
{
    const std::string longName = "Bartholomew Maximilian Featherstonehaugh";
    ASSERT_EQ(longName.size(), 40u);
    groups("~Sales\r\n");
    EXPECT_TRUE(menuWith(keys::F4 + longName + "\rsales\rn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\n" + longName + "\r\n");
    // A name cut on its way through the file would no longer match the directory and give 0.
    EXPECT_EQ(selectGroupMembers("sales"), 1);

    resetProgramState();
    loadDirectory();
    loadGroups();
    EXPECT_TRUE(menuWith(keys::F5 + "sales\r" + longName + "\ryn" + keys::F6));
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\n");
}

TEST_F(GroupMenu, NoMemoryForANewGroupAddsNothing)
{
    // The budget is cut after the fixture has loaded the directory, so the group's record is the
    // allocation that fails.
    recordHeap.allocationBudget = 0;
    EXPECT_FALSE(menuWith(keys::F1 + "sales\r"));
    EXPECT_EQ(status(), "Memory full - group not added... Press any key to continue");
    EXPECT_EQ(userGroups.list, nullptr);
}

TEST_F(GroupMenu, ListingOneGroup)
{
    // Four members fill a row at 20 columns each, so the fifth starts row 2.
    groups("~Sales\r\nJohn Smith\r\nMary A Jones\r\nA B\r\nC D\r\nE F\r\n");
    EXPECT_FALSE(menuWith(keys::F3 + "sales\r"));
    EXPECT_EQ(textAt(0, 0, 5), "Sales");
    EXPECT_EQ(attrAt(0, 0), promptAttribute());
    EXPECT_EQ(textAt(1, 0, 10), "John Smith");
    EXPECT_EQ(textAt(1, 20, 12), "Mary A Jones");
    EXPECT_EQ(textAt(1, 40, 3), "A B");
    EXPECT_EQ(textAt(1, 60, 3), "C D");
    EXPECT_EQ(textAt(2, 0, 3), "E F");
    EXPECT_EQ(attrAt(1, 0), screenAttribute());
    EXPECT_EQ(status(), "Strike Any Key When Ready ...");
}

TEST_F(GroupMenu, ListingAnUnknownGroupOrNoGroupsAtAll)
{
    EXPECT_FALSE(menuWith(keys::F3 + "\r"));
    EXPECT_EQ(trimmedRow(0), "NO GROUP ENTRIES");
    EXPECT_EQ(status(), "Strike Any Key When Ready ...");

    resetProgramState();
    EXPECT_FALSE(menuWith(keys::F3 + "xyz\r"));
    EXPECT_EQ(status(), "xyz does not exist   Strike Any Key When Ready ...");
}

TEST_F(GroupMenu, ListingAllGroupsLeavesOutTheMarked)
{
    groups("~Sales\r\nJohn Smith\r\n~Gone\r\nMary A Jones\r\n~Empty\r\n~Ops\r\nA B\r\n");
    EXPECT_FALSE(menuWith(keys::F2 + "gone\ryn" + keys::F3 + "\r"));
    EXPECT_EQ(trimmedRow(1), "Sales");
    EXPECT_EQ(trimmedRow(2), "John Smith");
    EXPECT_EQ(trimmedRow(3), "");
    EXPECT_EQ(trimmedRow(5), "Empty");  // a blank row for the marked group too
    // Empty has no members but still takes a name row, a member row and a blank row: 5 + 3 = 8.
    EXPECT_EQ(trimmedRow(8), "Ops");
    EXPECT_EQ(trimmedRow(9), "A B");
}

TEST_F(GroupMenu, ALongListingPausesBeforeRunningOffTheScreen)
{
    std::string file;
    for (int i = 1; i <= 10; ++i) file += "~Group" + std::to_string(i) + "\r\nMember" + std::to_string(i) + "\r\n";
    groups(file);
    EXPECT_FALSE(menuWith(keys::F3 + "\r"));
    // each group takes its name row, a member row and a blank row
    EXPECT_EQ(trimmedRow(22), "Group8");
    // Group n starts on row 1 + 3 * (n - 1), so Group8 has row 22. Its member would fall on row
    // 23, which stays blank: the listing pauses there and goes on at row 0 with Member8.
    EXPECT_EQ(trimmedRow(23), "");
    EXPECT_EQ(status(), "Strike Any Key When Ready ...");

    resetProgramState();
    loadGroups();
    EXPECT_FALSE(menuWith(keys::F3 + "\r" + anyKey));
    EXPECT_EQ(trimmedRow(0), "Member8");
    EXPECT_EQ(trimmedRow(2), "Group9");
    EXPECT_EQ(trimmedRow(6), "Member10");
    EXPECT_EQ(status(), "Strike Any Key When Ready ...");
}
