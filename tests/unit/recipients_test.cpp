#include "directory/recipients.h"
#include "harness.h"

using Recipients = HeadlessTest;

TEST_F(Recipients, TypeLookupStopsAtTheFirstSelectedEntryOfThatType)
{
    writeFile("USER.IDX", "Ann ? Lee 5550001 3\r\nBob ? Ray 5550002 2\r\nCy ? Dee 5550003 3\r\nDi ? Fox 5550004 1\r\n");
    loadDirectory();
    DirectoryEntry* ann = userDirectory.head;
    DirectoryEntry* bob = ann->next;
    DirectoryEntry* cy = bob->next;
    cy->selected = 2;  // any nonzero mark counts for the type lookup
    bob->selected = 1;

    EXPECT_EQ(hasRecipientOfType(pagerAlpha), 1);
    EXPECT_EQ(userDirectory.cursor, cy);
    EXPECT_EQ(hasRecipientOfType(pagerNumeric), 1);
    EXPECT_EQ(userDirectory.cursor, bob);
    EXPECT_EQ(hasRecipientOfType(pagerTone), 0);
    EXPECT_EQ(countRecipients(), 1);  // only marks of exactly 1 count
    ann->selected = 1;
    EXPECT_EQ(countRecipients(), 2);
}

TEST_F(Recipients, AnEmptyDirectoryHasNone)
{
    EXPECT_EQ(hasRecipientOfType(pagerAlpha), 0);
    EXPECT_EQ(countRecipients(), 0);
}
