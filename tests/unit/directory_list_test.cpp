/*
 * Drives the directory list with scripted keys and checks the rows it draws, its beeps and the
 * USER.IDX it leaves behind. A test loads its users, queues keys and runs listDirectory; run
 * answers true when the list returned and false when the keys ran out while it still waited. Tests
 * that read the list's rows leave Enter out, because Enter ends the list and puts the former
 * screen back. Tests with several runs reset the program state between them, while USER.IDX stays
 * on disk for the next load.
 */
#include <string>

#include "directory/directory.h"
#include "directory/directory_list.h"
#include "harness.h"
#include "screen/screen.h"

namespace {

// The ? marks an absent name part, which the list leaves out. Some tests compare USER.IDX with
// this text byte for byte, so the spacing and the CR LF ends matter.
std::string numberedUsers(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text +=
            "User" + std::to_string(i) + " ? Last" + std::to_string(i) + " " + std::to_string(5550000 + i) + " 2\r\n";
    return text;
}

// A list line: the name from column 3, the number at 30, the type at 45.
std::string listLine(const std::string& name, const std::string& number, const std::string& type)
{
    std::string line = "   " + name;
    // resize pads with blanks or cuts, so the number starts at column 30 whatever the name: "Ann
    // Lee" ends the line at 10 characters and gets 20 blanks.
    line.resize(30, ' ');
    line += number;
    line.resize(45, ' ');
    return line + type;
}

const std::string hint = "Strike Enter key to exit - cursor up and down keys to scroll";

}  // namespace

class DirectoryList : public HeadlessTest {
protected:
    // Runs the list with the keys; the script ends before Enter so that the
    // list's own screen can be read.
    bool listWith(const std::string& keys, int mode = directoryViewMode)
    {
        type(keys);
        return run([mode] { listDirectory(mode); });
    }
    void load(const std::string& users)
    {
        writeFile("USER.IDX", users);
        loadDirectory();
    }
};

TEST_F(DirectoryList, AnEmptyDirectoryWaitsForEnterAndRestoresTheScreen)
{
    putText("the menu below", 5, 5, screenAttribute());
    EXPECT_FALSE(listWith("x"));
    EXPECT_EQ(trimmedRow(0), "NO DIRECTORY ENTRIES");
    EXPECT_EQ(trimmedRow(24), hint);
    EXPECT_EQ(machine.beeps, 1);
    // The first run never returned and left its message up, so the state is reset and the
    // background text put back before Enter is tried.
    resetProgramState();
    putText("the menu below", 5, 5, screenAttribute());
    EXPECT_TRUE(listWith("\r"));
    EXPECT_EQ(trimmedRow(5), "     the menu below");
}

TEST_F(DirectoryList, EachLineHoldsNameNumberAndType)
{
    // Seven digits show as 555-1234; eight and eleven digits get their leading 1 split off. The
    // last record's type, 9, has no name and leaves its column blank.
    load("Ann ? Lee 5551234 3\r\n? ? Jones 15551234567 1\r\nBob Q Smith 15552345 2\r\nXy ? Zz 123456789 3\r\n"
         "Abcdefghijklmnopqrs Abcdefghijklmnopqrs Abcdefghijklmnopqrs 5553456 9\r\n");
    EXPECT_FALSE(listWith(""));
    EXPECT_EQ(trimmedRow(0), listLine("Ann Lee", "555-1234", "ALPHA"));
    EXPECT_EQ(trimmedRow(1), listLine("Jones", "1-555-123-4567", "TONE"));
    EXPECT_EQ(trimmedRow(2), listLine("Bob Q Smith", "1-555-2345", "NUMERIC"));
    EXPECT_EQ(trimmedRow(3), listLine("Xy Zz", "", "ALPHA"));            // 9 digits: no number form
    EXPECT_EQ(trimmedRow(4), "   Abcdefghijklmnopqrs Abcdefg555-3456");  // cut to 30, end covered by the number
    EXPECT_EQ(trimmedRow(24), hint);
    EXPECT_EQ(video.cursorRow, 0);
    EXPECT_EQ(video.cursorCol, 0);
    EXPECT_TRUE(cursorVisible(video));
}

TEST_F(DirectoryList, ScrollingOneLineAtATime)
{
    load(numberedUsers(30));
    EXPECT_FALSE(listWith(keys::Up));
    EXPECT_EQ(machine.beeps, 1);  // Up on row 0 at the first entry

    resetProgramState();
    loadDirectory();
    std::string keys;
    // Entries fill rows 0 to 22, so 22 Downs reach the bottom row and one more moves User1 off the
    // top.
    for (int i = 0; i < 23; ++i) keys += keys::Down;  // the 23rd scrolls
    EXPECT_FALSE(listWith(keys));
    EXPECT_EQ(textAt(22, 3, 11), "User24 Last");
    EXPECT_EQ(textAt(0, 3, 11), "User2 Last2");
    // Eleven characters of the row end before the last name's number, so the entry under the
    // cursor is checked in the list itself.
    EXPECT_STREQ(userDirectory.cursor->lastName, "Last24");
    EXPECT_EQ(video.cursorRow, 22);

    // These follow the 23 Downs already in keys: 22 Ups climb to User2 on row 0 and the last
    // brings User1 back.
    for (int i = 0; i < 23; ++i) keys += keys::Up;  // back to row 0, then scrolls
    resetProgramState();
    // Cleared by hand so that the zero expected below covers this run alone.
    machine.beeps = 0;
    loadDirectory();
    EXPECT_FALSE(listWith(keys));
    EXPECT_EQ(textAt(0, 3, 11), "User1 Last1");
    EXPECT_EQ(textAt(22, 3, 11), "User23 Last");
    EXPECT_EQ(machine.beeps, 0);
}

TEST_F(DirectoryList, DownOnRow22AtTheLastEntryBeeps)
{
    load(numberedUsers(23));
    std::string keys;
    // 22 Downs reach User23 on row 22; the 23rd finds no entry to scroll in.
    for (int i = 0; i < 23; ++i) keys += keys::Down;
    EXPECT_FALSE(listWith(keys + keys::Left));
    EXPECT_EQ(machine.beeps, 1);  // the Left arrow is ignored without a beep
    EXPECT_EQ(textAt(22, 3, 11), "User23 Last");
}

TEST_F(DirectoryList, DownPastTheLastEntryOnAHigherRowStays)
{
    load(numberedUsers(2));
    // The first Down reaches the last entry on row 1; the other two do nothing and, unlike on row
    // 22, make no sound.
    EXPECT_FALSE(listWith(keys::Down + keys::Down + keys::Down));
    EXPECT_EQ(video.cursorRow, 1);
    EXPECT_EQ(machine.beeps, 0);
}

TEST_F(DirectoryList, ViewModeRefusesTheDeleteKey)
{
    load(numberedUsers(2));
    EXPECT_TRUE(listWith("dD\r"));
    EXPECT_EQ(machine.beeps, 2);
    EXPECT_EQ(readFile("USER.IDX"), numberedUsers(2));
}

TEST_F(DirectoryList, DeleteMarksToggleAndEnterRemovesTheMarked)
{
    load(numberedUsers(3));
    EXPECT_FALSE(listWith(keys::Down + "d", directoryDeleteMode));
    EXPECT_EQ(trimmedRow(24), "D to delete entry " + hint);
    EXPECT_EQ(videoCell(1, 0).ch, 'D');
    EXPECT_EQ(attrAt(1, 0), promptAttribute());

    resetProgramState();
    loadDirectory();
    EXPECT_FALSE(listWith("dD", directoryDeleteMode));  // twice: unmarked again
    EXPECT_EQ(videoCell(0, 0).ch, ' ');
    EXPECT_EQ(userDirectory.head->deleted, 0);

    resetProgramState();
    loadDirectory();
    // User1 is marked and unmarked, then User2 is marked, so Enter takes out User2 alone, both
    // from the file and from the list in memory.
    EXPECT_TRUE(listWith("dd" + keys::Down + "d\r", directoryDeleteMode));
    EXPECT_EQ(readFile("USER.IDX"), "User1 ? Last1 5550001 2\r\nUser3 ? Last3 5550003 2\r\n");
    EXPECT_STREQ(userDirectory.head->next->lastName, "Last3");
}

TEST_F(DirectoryList, EnterWithoutMarksLeavesTheFileAsItIs)
{
    // Files holding what a rewrite would not give back: a record cut short,
    // line ends without CR.
    const struct {
        std::string file, keys;
    } cases[] = {
        {numberedUsers(2) + "User3 ? Last3", "\r"},
        {"User1 ? Last1 5550001 2\nUser2 ? Last2 5550002 2\n", "\r"},
        {numberedUsers(2) + "User3 ? Last3", "dD\r"},  // a mark set and cleared again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        resetProgramState();
        load(c.file);
        // What counts is the marks standing at Enter, not whether D was ever pressed: with none
        // left, the file must match byte for byte.
        EXPECT_TRUE(listWith(c.keys, directoryDeleteMode));
        EXPECT_EQ(readFile("USER.IDX"), c.file) << c.keys;
    }
}

TEST_F(DirectoryList, AScrolledInEntryShowsItsMark)
{
    load(numberedUsers(24));
    std::string keys = keys::Down;
    keys += "d";
    // User2 is marked on row 1. The last of these Downs scrolls it to row 0, and the last Up
    // brings User1 in above it, so the mark must move with its entry and not stay with a screen
    // row.
    for (int i = 0; i < 22; ++i) keys += keys::Down;
    for (int i = 0; i < 23; ++i) keys += keys::Up;
    EXPECT_FALSE(listWith(keys, directoryDeleteMode));
    EXPECT_EQ(textAt(0, 0, 9), "   User1 ");
    EXPECT_EQ(textAt(1, 0, 9), "D  User2 ");
}
