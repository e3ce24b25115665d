/*
 * Checks the user file USER.IDX and the list in memory that is built from it: loading, rewriting,
 * name handling and look-up. The tests write a file, load it into the linked list at
 * userDirectory.head, then inspect the entries or save and compare the bytes. A save combines the
 * entries in memory with the users in the old file that were never loaded, so file and list have
 * to belong together. Look-ups report their result through the shared userDirectory.cursor as well
 * as their return value.
 */
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "directory/directory_list.h"
#include "directory/name_lookup.h"
#include "directory/recipients.h"
#include "directory/records.h"
#include "full_disk.h"
#include "harness.h"

namespace {

// n users one to a CR LF line: "First<i> ? Last<i> 555<i> 3".
std::string numberedUsers(int first, int last)
{
    // Both ends are included, so numberedUsers(1, 2) + numberedUsers(4, 60) is the file of sixty
    // with only user 3 gone.
    std::string text;
    for (int i = first; i <= last; ++i)
        text +=
            "First" + std::to_string(i) + " ? Last" + std::to_string(i) + " " + std::to_string(5550000 + i) + " 3\r\n";
    return text;
}

// Follows the next links from the head, so the result also shows the order of the list.
std::vector<std::string> loadedLastNames()
{
    std::vector<std::string> names;
    for (const DirectoryEntry* e = userDirectory.head; e; e = e->next) names.push_back(e->lastName);
    return names;
}

// Counted by walking the list, not read from a stored total.
int entryCount() { return static_cast<int>(loadedLastNames().size()); }

// Counts from 0 and gives nullptr past the end, so a test that dereferences the result needs
// enough users loaded.
DirectoryEntry* entryAt(int index)
{
    DirectoryEntry* e = userDirectory.head;
    while (e && index-- > 0) e = e->next;
    return e;
}

}  // namespace

class UserFile : public HeadlessTest {};

// A record is five fields: three names, a pager number and a type. A name that begins with "?"
// loads as empty, and dashes are dropped from the number, so 1-555-123-4567 becomes 15551234567.
TEST_F(UserFile, ACrLfFileReadsFieldForField)
{
    writeFile(
        "USER.IDX",
        "Ann ? Lee 555-1234 3\r\nBob Q Smith 1-555-123-4567 1\r\n? ? Jones 15551234 2\r\n?x Ray Dee 5559999 3\r\n");
    loadDirectory();
    // Must stop the test on failure, since the lines below dereference entries 0 to 3.
    ASSERT_EQ(entryCount(), 4);
    const DirectoryEntry& ann = *entryAt(0);
    EXPECT_STREQ(ann.firstName, "Ann");
    EXPECT_STREQ(ann.middleName, "");
    EXPECT_STREQ(ann.lastName, "Lee");
    EXPECT_STREQ(ann.pagerNumber, "5551234");
    EXPECT_EQ(ann.pagerType, pagerAlpha);
    EXPECT_STREQ(entryAt(1)->middleName, "Q");
    EXPECT_STREQ(entryAt(1)->pagerNumber, "15551234567");
    EXPECT_EQ(entryAt(1)->pagerType, pagerTone);
    EXPECT_STREQ(entryAt(2)->firstName, "");
    EXPECT_STREQ(entryAt(3)->firstName, "");  // a part that begins with "?" is empty too
    EXPECT_EQ(entryAt(1)->prev, entryAt(0));
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(UserFile, AnEmptyFileIsSilentAMissingOneIsReported)
{
    writeFile("USER.IDX", "");
    loadDirectory();
    EXPECT_EQ(userDirectory.head, nullptr);
    EXPECT_EQ(trimmedRow(24), "");
    std::remove("USER.IDX");
    loadDirectory();
    EXPECT_EQ(userDirectory.head, nullptr);
    EXPECT_EQ(trimmedRow(24), "User File Does NOT Exist");
}

TEST_F(UserFile, ARecordCutShortByTheEndOfTheFileIsDropped)
{
    // Bob's record has its number but no type, so it is incomplete and only Lee remains.
    writeFile("USER.IDX", "Ann ? Lee 5551234 3\r\nBob ? Smith 5552345");
    loadDirectory();
    EXPECT_EQ(loadedLastNames(), std::vector<std::string>{"Lee"});
}

TEST_F(UserFile, SixtyUsersLoadTheFirstFiftySilently)
{
    // The ten users over the limit are left out without a message, unlike the memory shortage
    // tested further down.
    writeFile("USER.IDX", numberedUsers(1, 60));
    loadDirectory();
    EXPECT_EQ(entryCount(), DirectoryLimit);
    EXPECT_STREQ(entryAt(49)->lastName, "Last50");
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(UserFile, ARewriteKeepsTheUsersBeyondTheLimitAndDropsOnlyTheMarked)
{
    writeFile("USER.IDX", numberedUsers(1, 60));
    loadDirectory();
    // Index 2 is the third user. The rewrite must take users 51 to 60 from the old file because
    // they were never in memory; writing just the list would lose them.
    entryAt(2)->deleted = 1;
    EXPECT_EQ(saveDirectory(), DirectorySave::written);
    EXPECT_EQ(readFile("USER.IDX"), numberedUsers(1, 2) + numberedUsers(4, 60));
    reloadDirectory();
    // The file now holds 1, 2 and 4 to 60, so the fiftieth user is number 51.
    EXPECT_STREQ(entryAt(49)->lastName, "Last51");  // the next one moves into memory
}

TEST_F(UserFile, ARewriteWithNothingMarkedGivesTheSameBytes)
{
    // Already in the form a save writes: no dashes in the numbers, and "?" for each empty name.
    const std::string users = "Ann ? Lee 5551234 3\r\n? ? Smith 15551234 1\r\nBob Q Jones 15551234567 2\r\n";
    writeFile("USER.IDX", users);
    loadDirectory();
    EXPECT_EQ(saveDirectory(), DirectorySave::written);
    EXPECT_EQ(readFile("USER.IDX"), users);
}

TEST_F(UserFile, WhenMemoryRunsOutLoadingStopsAndARewriteKeepsTheRest)
{
    writeFile("USER.IDX", numberedUsers(1, 5));
    // Set before loading: two entries can be allocated and the third fails, which ends the load
    // after Last2.
    recordHeap.allocationBudget = 2;
    loadDirectory();
    EXPECT_EQ(loadedLastNames(), (std::vector<std::string>{"Last1", "Last2"}));
    EXPECT_EQ(trimmedRow(24), "Memory full - some users may not be in the directory");
    userDirectory.head->deleted = 1;
    EXPECT_EQ(saveDirectory(), DirectorySave::written);
    // Only the marked user 1 is gone. Users 3 to 5 never reached memory and still have to be in
    // the file.
    EXPECT_EQ(readFile("USER.IDX"), numberedUsers(2, 5));
}

TEST_F(UserFile, AFullDiskLeavesTheOldFileAndSaysSo)
{
    const std::string users = numberedUsers(1, 3);
    writeFile("USER.IDX", users);
    loadDirectory();
    // Keys are queued before the list runs: d marks a user, and Enter leads to the rewrite that
    // fails.
    type("d\r");
    {
        // Lives only inside this block, so the disk is no longer full when the results are
        // checked.
        FullDisk full;
        EXPECT_TRUE(run([] { listDirectory(directoryDeleteMode); }));
    }
    EXPECT_EQ(readFile("USER.IDX"), users);
    EXPECT_EQ(entryCount(), 3);  // read back: nothing deleted
    EXPECT_EQ(trimmedRow(24), "ERROR DELETING FILE");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no temporary file left
}

TEST_F(UserFile, AHostileFileLoadsWhatItCanAndOverrunsNothing)
{
    // The first five words form one record, with "\x1A" as its type. The tabs only separate, and
    // "B C D 5551234" is a second record without a type, so it is dropped and one entry is left.
    // The NULs need the explicit length of 2 to get into the file at all.
    std::string hostile = std::string(5000, 'A') + " \x01\xFF " + std::string("\0\0", 2) + " " +
                          std::string(3000, '7') + "-" + " \x1A" + std::string(200, '\t') + "B C D 5551234";
    writeFile("USER.IDX", hostile);
    loadDirectory();
    ASSERT_EQ(entryCount(), 1);
    // 5000 letters are cut to 19, and below 3000 digits to 14, which leaves each field its
    // terminator.
    EXPECT_EQ(std::string(userDirectory.head->firstName), std::string(19, 'A'));
    EXPECT_EQ(std::string(userDirectory.head->pagerNumber), std::string(14, '7'));
    EXPECT_EQ(userDirectory.head->pagerType, '\x1A');
    type("\r");
    EXPECT_TRUE(run([] { listDirectory(directoryDeleteMode); }));
    reloadDirectory();
    EXPECT_EQ(entryCount(), 1);
}

TEST_F(UserFile, ComposeFullNameLeavesOutEmptyParts)
{
    // The blank belongs to the part that follows it: " Lee" keeps its leading one although the
    // first name is empty, while "Cy" gets none at the end.
    const struct {
        const char *first, *middle, *last, *full;
    } cases[] = {{"Ann", "", "Lee", "Ann Lee"},
                 {"", "", "Lee", " Lee"},
                 {"Bob", "Q", "Smith", "Bob Q Smith"},
                 {"Cy", "", "", "Cy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.full));
        DirectoryEntry entry;
        std::strcpy(entry.firstName, c.first);
        std::strcpy(entry.middleName, c.middle);
        std::strcpy(entry.lastName, c.last);
        // composeFullName takes no entry and works on the one at the cursor, so the cursor is
        // pointed at this local entry.
        userDirectory.cursor = &entry;
        // Three names of 19 characters, two blanks and the terminator need exactly 60.
        char full[60];
        composeFullName(full);
        EXPECT_STREQ(full, c.full);
    }
    // The entries were local to the loop; without this the cursor would be left pointing at one
    // that no longer exists.
    userDirectory.cursor = nullptr;
}

TEST_F(UserFile, SplitFullNameTakesUpToThreeWordsEachCutToFit)
{
    // Two words are first and last name, a single word is the first name, and a fourth is ignored.
    // Runs of blanks count as one separator. The 26 letters are cut after "s", the nineteenth.
    const struct {
        const char *typed, *first, *middle, *last;
    } cases[] = {{"ann lee", "ann", "", "lee"},
                 {"smith", "smith", "", ""},
                 {"  john   q public extra", "john", "q", "public"},
                 {"abcdefghijklmnopqrstuvwxyz x", "abcdefghijklmnopqrs", "", "x"},
                 {"", "", "", ""}};
    for (const auto& c : cases) {
        // Filled with "?" so that an expected empty part passes only if the function really
        // cleared it.
        char first[20] = "?", middle[20] = "?", last[20] = "?";
        splitFullName(c.typed, first, middle, last);
        EXPECT_STREQ(first, c.first) << c.typed;
        EXPECT_STREQ(middle, c.middle) << c.typed;
        EXPECT_STREQ(last, c.last) << c.typed;
    }
}

class UserLookup : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // By index: 0 is John Q Public, 1 John Smith with no middle name, 2 Mary Ann Jones. The
        // tests below rely on this order, above all for the two Johns.
        writeFile("USER.IDX", "John Q Public 5551234 3\r\nJohn ? Smith 5552345 1\r\nMary Ann Jones 15551234567 2\r\n");
        loadDirectory();
    }
};

TEST_F(UserLookup, FindUserByNameMatchesAsTheToFieldNeeds)
{
    // Letter case is ignored. A single word is moved from first to last, even when nobody is
    // found. "5552345" finds Smith by number although the last name "x" does not match; "555-2345"
    // is not all digits, so it is tried as a name and fails.
    const struct {
        const char *first, *middle, *last;
        int found;  // index of the user, -1 none
        const char *firstAfter, *lastAfter;
    } cases[] = {
        {"public", "", "", 0, "", "public"},  // one word: a last name
        {"JOHN", "", "", 0, "", "JOHN"},      // or a first name; the earlier user wins
        {"smith", "", "", 1, "", "smith"},
        {"John", "Q", "Public", 0, "John", "Public"},
        {"john", "", "public", 0, "john", "public"},  // no middle word: any middle name
        {"john", "x", "public", -1, "john", "public"},
        {"mary", "", "jones", 2, "mary", "jones"},
        {"5552345", "", "x", 1, "5552345", "x"},  // a first word of digits is a pager number
        {"555-2345", "", "x", -1, "555-2345", "x"},
        {"nobody", "", "", -1, "", "nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.middle << " " << c.last);
        // Fresh writable copies for each case, because findUserByName changes its arguments in
        // place.
        char first[20], middle[20], last[20];
        std::strcpy(first, c.first);
        std::strcpy(middle, c.middle);
        std::strcpy(last, c.last);
        const int result = findUserByName(first, middle, last);
        EXPECT_EQ(result, c.found >= 0 ? 1 : 0) << c.first << " " << c.last;
        // A miss must clear the cursor, not leave it on the user found by the case before.
        EXPECT_EQ(userDirectory.cursor, c.found >= 0 ? entryAt(c.found) : nullptr) << c.first << " " << c.last;
        EXPECT_STREQ(first, c.firstAfter);
        EXPECT_STREQ(last, c.lastAfter);
    }
}

TEST_F(UserLookup, FindPagerNumberIgnoresDashesAndStopsAtTheUser)
{
    // Found is -1 and not found is 0. The dashes are skipped in the number asked for; the stored
    // numbers lost theirs on loading.
    EXPECT_EQ(findPagerNumber("555-2345"), -1);
    EXPECT_EQ(userDirectory.cursor, entryAt(1));
    EXPECT_EQ(findPagerNumber("1-555-123-4567"), -1);
    EXPECT_EQ(userDirectory.cursor, entryAt(2));
    EXPECT_EQ(findPagerNumber("5552346"), 0);
    EXPECT_EQ(userDirectory.cursor, nullptr);
}

TEST_F(UserLookup, ClearSelectionMarksClearsEveryEntry)
{
    // Every entry is marked first, or the check below would pass without anything having been
    // cleared.
    for (DirectoryEntry* e = userDirectory.head; e; e = e->next) e->selected = 1;
    clearSelectionMarks();
    for (const DirectoryEntry* e = userDirectory.head; e; e = e->next) EXPECT_EQ(e->selected, 0);
}

// The cursor is where the last look-up left it: the walks that only mark,
// count or name users, and the look-up that the routes use, leave it there.
TEST_F(UserLookup, OnlyTheLookUpsMoveTheCursor)
{
    char first[20] = "smith", middle[20] = "", last[20] = "";
    // Puts the cursor on Smith, index 1. The calls below deal with Jones at index 2 or with
    // nobody, so a cursor that moved would show.
    ASSERT_EQ(findUserByName(first, middle, last), 1);
    ASSERT_EQ(userDirectory.cursor, entryAt(1));

    entryAt(2)->selected = 1;
    EXPECT_EQ(countRecipients(), 1);
    EXPECT_EQ(selectedRecipients().size(), 1u);
    clearSelectionMarks();
    char name[60];
    composeFullNameOf(*entryAt(2), name);
    EXPECT_STREQ(name, "Mary Ann Jones");
    char mary[20] = "mary", none[20] = "", jones[20] = "jones";
    EXPECT_EQ(userNamed(mary, none, jones), entryAt(2));
    EXPECT_EQ(userDirectory.cursor, entryAt(1));

    char nobody[20] = "nobody", empty[20] = "", blank[20] = "";
    // Unlike a miss in findUserByName, this one does not clear the cursor.
    EXPECT_EQ(userNamed(nobody, empty, blank), nullptr);
    EXPECT_STREQ(blank, "nobody");  // one word is moved to the last name, as findUserByName moves it
    EXPECT_EQ(userDirectory.cursor, entryAt(1));
}

TEST_F(UserLookup, AnAppendedEntryIsWrittenLikeAnyOther)
{
    DirectoryEntry* oneOff = newDirectoryEntry();
    std::strcpy(oneOff->firstName, "5557777");
    // The middle and last names are not filled in; they come out as "?" in the saved line.
    std::strcpy(oneOff->pagerNumber, "5557777");
    oneOff->pagerType = pagerAlpha;
    appendDirectoryEntry(oneOff);
    // The entry is linked behind Jones, the last one loaded.
    EXPECT_EQ(oneOff->prev, entryAt(2));
    EXPECT_EQ(saveDirectory(), DirectorySave::written);
    // The text searched for spans both lines, so it also proves that the new user directly follows
    // Jones.
    EXPECT_NE(readFile("USER.IDX").find("Mary Ann Jones 15551234567 2\r\n5557777 ? ? 5557777 3\r\n"),
              std::string::npos);
}
