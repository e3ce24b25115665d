// The recipients of the memo being composed: the directory entries whose
// selected mark is set, in directory order. No list of their own. The To
// field of the memo screen sets the marks from what the operator types.
#pragma once

#include <vector>

#include "directory/directory.h"

// 1 when a selected entry has the given type, with the directory's cursor left
// on the first one; else 0 with the cursor empty.
int hasRecipientOfType(PagerType type);

// The number of entries whose selected mark is exactly 1.
int countRecipients();
// Those entries, in directory order.
std::vector<DirectoryEntry*> selectedRecipients();

// One entry typed in the To field: its text and up to three words of it.
struct ToEntry {
    char text[41] = {};   // up to 40 characters
    char first[15] = {};  // words are cut at 14 characters
    char middle[15] = {};
    char last[15] = {};
};

// What one entry of the To field names.
enum class ToEntryMatch {
    everyone,  // "all": every user is selected
    user,      // a user by name or pager number, left at the directory's cursor (not selected)
    group,     // a group: its members are selected
    nothing,   // no user and no group
};

// Splits the entry's text into its words and looks it up as the To field
// does: "all" in any letter case, then a user (a name from "A" upward, else
// a pager number with or without dashes), then a group's name.
ToEntryMatch resolveToEntry(ToEntry& entry);

// Where the To field types: its first row, the column (0 to 3) and the row
// of the current entry.
struct ToFieldPlace {
    int firstRow = 0;
    int column = 0;
    int row = 0;
};

// Runs the To field from firstRow. Returns lineCount increased by one for each
// entry ended with Enter (the closing empty one too; set back to 0 when the
// entries start again in the first column), or -1 when the operator aborted.
int editToField(int firstRow, int lineCount);

enum class OneOffResult {
    added,
    notAdded,  // the operator declined, or the number was refused
    memoryFull,
};

// Offers an entry that matched no user and no group as a one-off recipient
// appended to the directory.
OneOffResult addOneOffRecipient(ToEntry& entry);

// Blanks the entry just typed so that the next one is typed in its place.
void eraseToEntry(ToFieldPlace& place);
