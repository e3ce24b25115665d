/*
 * Runs the start-up, one main menu command and the user menu on typed keys, then judges them by
 * the screen, the index files and the lists in memory. A run gives true when the code returned by
 * itself and false when the keys ran out, so a test stops inside a menu simply by typing no
 * further. The directory, the groups and the clock's hold count are global, which is why
 * resetProgramState() comes between runs that must not see each other's leavings.
 */
#include <cstdio>
#include <string>

#include "app/main_loop.h"
#include "app/startup.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "harness.h"
#include "platform/keyboard.h"
#include "screen/clock.h"

class UsersMenu : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("NAME.IDX", "Pat Smith\r\n");
        writeFile("USER.IDX", "Ann ? Lee 5551234 3\r\n");
        writeFile("group.idx", "~Sales\r\nAnn Lee\r\n");
    }
};

TEST_F(UsersMenu, StartUpLoadsTheListsAndTheExitFreesThem)
{
    // These keys do not reach an exit, so the run is cut off with both lists still loaded and open
    // to inspection; the second run adds F6 and gets out.
    type("ab");
    EXPECT_FALSE(run([] { programEntry(); }));
    ASSERT_NE(userDirectory.head, nullptr);
    EXPECT_STREQ(userDirectory.head->lastName, "Lee");
    ASSERT_NE(userGroups.list, nullptr);
    EXPECT_STREQ(userGroups.list->name, "Sales");

    resetProgramState();
    type("ab" + keys::F6);
    EXPECT_TRUE(run([] { programEntry(); }));
    EXPECT_EQ(userDirectory.head, nullptr);
    EXPECT_EQ(userGroups.list, nullptr);
}

TEST_F(UsersMenu, F4OnTheMainMenuOpensTheTelephoneDirectory)
{
    loadDirectory();
    type("\r");
    EXPECT_TRUE(run([] { runMainCommand(scan::f4); }));
    EXPECT_EQ(textAt(22, 2, 6), "MAIN: ");
    EXPECT_EQ(clockState.heldStill, 0);

    type("");
    int16_t suppressedInList = 0;
    // The count has to be read at the moment the keys run out, while the list is still up; once
    // run() is back it has already dropped to 0.
    machine.onKeysExhausted = [&] { suppressedInList = clockState.heldStill; };
    EXPECT_FALSE(run([] { runMainCommand(scan::f4); }));
    EXPECT_EQ(textAt(0, 3, 7), "Ann Lee");
    EXPECT_EQ(suppressedInList, 1);
    EXPECT_EQ(clockState.heldStill, 0);  // the list, given up, uncovers the clock
}

TEST_F(UsersMenu, HoldsTheClockForItsOwnTime)
{
    type("");
    int16_t heldInMenu = 0;
    machine.onKeysExhausted = [&] { heldInMenu = clockState.heldStill; };
    EXPECT_FALSE(run([] { userMenu(); }));
    EXPECT_EQ(heldInMenu, 1);
    EXPECT_EQ(clockState.heldStill, 0);  // unwound, the menu shows the clock again
}

TEST_F(UsersMenu, TheListsRestoreTheMenuTheOthersRedrawIt)
{
    loadDirectory();
    loadGroups();
    type(keys::F3 + "\r" + keys::F2 + "\r");
    EXPECT_FALSE(run([] { userMenu(); }));
    EXPECT_EQ(textAt(22, 2, 6), "USER: ");
    EXPECT_EQ(readFile("USER.IDX"), "Ann ? Lee 5551234 3\r\n");

    resetProgramState();
    type(keys::F1);
    EXPECT_FALSE(run([] { userMenu(); }));
    EXPECT_EQ(textAt(1, 34, 11), "ADDING USER");

    resetProgramState();
    type(keys::F1 + keys::Esc + "yn" + keys::F4);
    EXPECT_FALSE(run([] { userMenu(); }));
    EXPECT_EQ(textAt(22, 2, 5), "Group");

    resetProgramState();
    // With the old file gone, what is read at the end can only have been written by this run. The
    // name typed as "sales" is stored as "Sales", and a group without members is its "~" line
    // alone.
    std::remove("group.idx");
    type(keys::F4 + keys::F1 + "sales\rn" + keys::F6);
    EXPECT_FALSE(run([] { userMenu(); }));
    EXPECT_EQ(textAt(22, 2, 6), "USER: ");
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\n");  // written on leaving the Group menu
}
