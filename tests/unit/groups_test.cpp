/*
 * Loads group.idx into the list of groups and members, changes records in memory and checks what a
 * save makes of the file. Groups hang together by nextGroup and each one's members by nextMember.
 * Deleting is only a mark on a record: lookups tell live from marked ones, and a save leaves the
 * marked out. A save writes only if the list was changed since loading; after writing, or failing
 * to, it reads the file again, so records are looked up afresh. The last tests use the groups to
 * select users in the directory.
 */
#include <string>
#include <vector>

#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/records.h"
#include "full_disk.h"
#include "harness.h"

namespace {

const std::string crLfGroups = "~Sales\r\nJohn Smith\r\nMary A Jones\r\n~West Coast\r\n~Empty\r\n";

// "Name: member, member" for every group in memory, marks ignored.
std::vector<std::string> groupsInMemory()
{
    std::vector<std::string> groups;
    for (const GroupEntry* g = userGroups.list; g; g = g->nextGroup) {
        // Names are joined by blanks alone: a group with no members gives "Empty:" and a nameless
        // one ":".
        std::string text = std::string(g->name) + ":";
        for (const GroupEntry* m = g->nextMember; m; m = m->nextMember) text += " " + std::string(m->name);
        groups.push_back(text);
    }
    return groups;
}

}  // namespace

class GroupFile : public HeadlessTest {};

TEST_F(GroupFile, ACrLfFileReadsAndWritesBackByteForByte)
{
    writeFile("group.idx", crLfGroups);
    EXPECT_EQ(loadGroups(), GroupLoad::read);
    EXPECT_EQ(groupsInMemory(), (std::vector<std::string>{"Sales: John Smith Mary A Jones", "West Coast:", "Empty:"}));
    saveGroups();
    EXPECT_EQ(readFile("group.idx"), crLfGroups);
    EXPECT_EQ(groupsInMemory().size(), 3u);  // read back after writing
}

TEST_F(GroupFile, NamesAreCapitalisedWordByWord)
{
    // Only a letter at the start or after a blank is raised: digits, hyphens and dots do not begin
    // a word, so 1b stays and c-d becomes C-d.
    const struct {
        const char *typed, *stored;
    } cases[] = {{"sales", "Sales"}, {"west coast", "West Coast"}, {"a 1b  c-d x.y", "A 1b  C-d X.y"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        GroupEntry entry;
        setEntryName(&entry, c.typed);
        EXPECT_STREQ(entry.name, c.stored);
    }
}

TEST_F(GroupFile, ALastLineWithoutALineEndIsLost)
{
    writeFile("group.idx", "~Sales\r\nJohn Smith\r\n~Ops");
    EXPECT_EQ(loadGroups(), GroupLoad::read);
    EXPECT_EQ(groupsInMemory(), (std::vector<std::string>{"Sales: John Smith"}));
}

TEST_F(GroupFile, AFileThatDoesNotStartWithAGroupGivesOneNamelessGroup)
{
    // The first line lacks the ~, and the ~Sales line after it is not taken either.
    writeFile("group.idx", "John Smith\r\n~Sales\r\n");
    EXPECT_EQ(loadGroups(), GroupLoad::notGroups);
    EXPECT_EQ(groupsInMemory(), (std::vector<std::string>{":"}));
    EXPECT_EQ(saveGroups(), GroupSave::unchanged);
    EXPECT_EQ(readFile("group.idx"), "John Smith\r\n~Sales\r\n");  // nothing changed, nothing lost

    appendGroup(newGroupEntry());
    setEntryName(userGroups.list->nextGroup, "ops");
    EXPECT_EQ(saveGroups(), GroupSave::written);
    // The nameless group is written as a bare ~, and the old contents give way to the list.
    EXPECT_EQ(readFile("group.idx"), "~\r\n~Ops\r\n");
}

TEST_F(GroupFile, AMissingFileGivesNoGroupsAndTheFirstChangeCreatesIt)
{
    EXPECT_EQ(loadGroups(), GroupLoad::notGroups);
    // Unlike a file with a wrong first line, a missing file gives no nameless group, so the first
    // group added becomes the head of the list.
    EXPECT_EQ(userGroups.list, nullptr);
    EXPECT_EQ(saveGroups(), GroupSave::unchanged);
    EXPECT_FALSE(exists("group.idx"));

    appendGroup(newGroupEntry());
    setEntryName(userGroups.list, "sales");
    EXPECT_EQ(saveGroups(), GroupSave::written);
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\n");
}

TEST_F(GroupFile, OnlyAChangedListIsWrittenBack)
{
    // Files holding what the reader passes over or reshapes: a last line
    // without a line end, names in lower case, a name longer than a record.
    const std::string unterminated = "~Sales\r\nJohn Smith\r\n~Ops";
    const std::string lowerCase = "~sales\r\njohn smith\r\n";
    const std::string longName = "~Sales\r\n" + std::string(60, 'm') + "\r\n";
    // In the first three cases the list differs from the bytes in the file, yet nothing was
    // changed since loading: comparing with the file would rewrite it and lose ~Ops, the lower
    // case or the end of the long name.
    const struct {
        const char* what;
        std::string file;
        void (*change)();
        GroupSave result;
        std::string written;
    } cases[] = {
        {"nothing done", unterminated, [] {}, GroupSave::unchanged, unterminated},
        {"nothing done", lowerCase, [] {}, GroupSave::unchanged, lowerCase},
        {"nothing done", longName, [] {}, GroupSave::unchanged, longName},
        {"a mark set and cleared again", lowerCase,
         [] {
             // Only the end state counts. The mark hides the group from findGroup, so clearing it
             // takes findDeletedGroup.
             findGroup("sales")->deleted = 1;
             findDeletedGroup("sales")->deleted = 0;
         },
         GroupSave::unchanged, lowerCase},
        {"a member marked", lowerCase, [] { findMember(findGroup("sales"), "john smith")->deleted = 1; },
         GroupSave::written, "~Sales\r\n"},
        {"a group added", unterminated,
         [] {
             // Once something has changed the whole list is written, and the ~Ops line that was
             // not read is gone.
             appendGroup(newGroupEntry());
             setEntryName(userGroups.list->nextGroup, "west");
         },
         GroupSave::written, "~Sales\r\nJohn Smith\r\n~West\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("group.idx", c.file);
        // No reset is made between cases, so loading must replace the list left by the one before.
        loadGroups();
        c.change();
        EXPECT_EQ(saveGroups(), c.result);
        EXPECT_EQ(readFile("group.idx"), c.written);
    }
}

TEST_F(GroupFile, MarkedGroupsAndMembersAreNotWritten)
{
    writeFile("group.idx", crLfGroups);
    loadGroups();
    findMember(findGroup("SALES"), "john smith")->deleted = 1;
    findGroup("west coast")->deleted = 1;
    saveGroups();
    EXPECT_EQ(readFile("group.idx"), "~Sales\r\nMary A Jones\r\n~Empty\r\n");
}

TEST_F(GroupFile, LookupsSeeLiveOrMarkedRecordsOnly)
{
    writeFile("group.idx", "~Sales\r\nJohn Smith\r\n~sales\r\n");
    loadGroups();
    GroupEntry* first = userGroups.list;
    first->deleted = 1;
    EXPECT_EQ(findDeletedGroup("SALES"), first);
    EXPECT_EQ(findGroup("SALES"), first->nextGroup);
    EXPECT_EQ(findMember(findGroup("sales"), "john smith"), nullptr);  // a member of the marked group only
    // John Smith bears no mark of his own, so he counts as live although his group is marked, and
    // findMember finds him when given that group directly.
    EXPECT_EQ(findDeletedMember(first, "john smith"), nullptr);
    EXPECT_NE(findMember(first, "JOHN SMITH"), nullptr);
}

TEST_F(GroupFile, LongLinesAndHostileBytesLoadWithoutOverrun)
{
    const std::string longName(200, 'm');
    // The length 5 is needed because the string would otherwise end at its zero byte.
    std::string hostile = "~" + std::string(300, 'g') + "\r\n" + longName + "\n" + std::string("a\0b\xFF\x1A", 5) +
                          "\r\n\r\n~\r" + std::string(100000, 'x');
    writeFile("group.idx", hostile);
    EXPECT_EQ(loadGroups(), GroupLoad::read);
    ASSERT_NE(userGroups.list, nullptr);
    // Of 300 letters 40 are kept, and the rest of the line is passed over rather than taken as a
    // new record.
    EXPECT_EQ(std::string(userGroups.list->name), "G" + std::string(39, 'g'));
    ASSERT_NE(userGroups.list->nextMember, nullptr);
    EXPECT_EQ(std::string(userGroups.list->nextMember->name), "M" + std::string(39, 'm'));
    EXPECT_EQ(userGroups.list->nextGroup, nullptr);  // the unterminated last line
    saveGroups();
    EXPECT_EQ(groupsInMemory().size(), 1u);
}

TEST_F(GroupFile, AFullDiskKeepsTheFileAndReadsItBack)
{
    writeFile("group.idx", crLfGroups);
    loadGroups();
    findGroup("sales")->deleted = 1;
    {
        FullDisk full;
        EXPECT_EQ(saveGroups(), GroupSave::failed);
    }
    EXPECT_EQ(readFile("group.idx"), crLfGroups);
    ASSERT_NE(findGroup("sales"), nullptr);
    // The failed save reads the file again, so the mark is dropped and memory agrees with the
    // disk.
    EXPECT_EQ(findGroup("sales")->deleted, 0);
}

TEST_F(GroupFile, WhenMemoryRunsOutTheFileIsNotRewrittenShort)
{
    writeFile("group.idx", crLfGroups);
    // Two records suffice for Sales and John Smith; Mary A Jones is the first to be refused.
    recordHeap.allocationBudget = 2;
    loadGroups();
    EXPECT_EQ(groupsInMemory(), (std::vector<std::string>{"Sales: John Smith"}));
    EXPECT_EQ(trimmedRow(24), "Memory full - some groups may not be loaded");
    recordHeap.allocationBudget = -1;
    // The short list must not replace the file, which would lose one member and two groups. With
    // the budget lifted, all three groups are read back.
    saveGroups();
    EXPECT_EQ(readFile("group.idx"), crLfGroups);
    EXPECT_EQ(groupsInMemory().size(), 3u);
}

class GroupSelection : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Two Johns are listed so that a match by first name alone would select the wrong user.
        // MARY JONES leaves out the middle initial, and Nobody Here is in no directory entry.
        writeFile("USER.IDX", "John ? Smith 5551234 3\r\nJohn ? Doe 5552345 3\r\nMary A Jones 5553456 1\r\n");
        loadDirectory();
        writeFile("group.idx",
                  "~Sales\r\nJohn Doe\r\nMARY JONES\r\nNobody Here\r\n~Ghosts\r\nNobody Here\r\n~Empty\r\n");
        loadGroups();
    }
    static std::string selectedLastNames()
    {
        std::string names;
        for (const DirectoryEntry* e = userDirectory.head; e; e = e->next)
            if (e->selected) names += std::string(e->lastName) + " ";
        return names;
    }
};

TEST_F(GroupSelection, AGroupSelectsItsMembersInTheDirectory)
{
    EXPECT_EQ(selectGroupMembers("sales"), 2);
    // "John Doe" is John Doe, not the earlier John Smith
    EXPECT_EQ(selectedLastNames(), "Doe Jones ");
    EXPECT_EQ(selectGroupMembers("SALES"), 2);  // already selected users count again
}

TEST_F(GroupSelection, NoGroupOrNoMemberInTheDirectorySelectsNothing)
{
    EXPECT_EQ(selectGroupMembers("nosuch"), 0);
    EXPECT_EQ(selectGroupMembers("ghosts"), 0);
    EXPECT_EQ(selectGroupMembers("empty"), 0);
    // A marked group counts as no group.
    findGroup("sales")->deleted = 1;
    EXPECT_EQ(selectGroupMembers("sales"), 0);
    EXPECT_EQ(selectedLastNames(), "");
}
