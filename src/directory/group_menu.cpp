#include "directory/group_menu.h"

#include <cerrno>
#include <initializer_list>
#include <string>

#include "common/text.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/name_lookup.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr const char* strikeAnyKey = "Strike Any Key When Ready ...";
constexpr const char* noGroupMessage = "Group does not exist... Press any key to continue";
constexpr int groupNameWidth = 20;
constexpr int memberNameWidth = 40;  // the widest member name that can be typed
constexpr int lastListRow = 22;

std::string joined(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

// Shows text on the status line with the cursor after it and reads one key.
int askKey(const std::string& text, bool withBeep = false)
{
    statusPrompt(text.c_str());
    cursorOn();
    if (withBeep) beep();
    const int k = readKey();
    cursorOff();
    return k;
}

bool askAnother(const char* question) { return isYesKey(askKey(question)); }

// Reads an entry after a prompt on the status line. 1 for text ended with
// Enter; after Esc 0 to go on, or -1 when the operator chose to abort.
int readEntry(const char* prompt, char* buffer, int width)
{
    statusPrompt(prompt);
    const int fieldCol = screenState.cursorCol;
    cursorOn();
    const int result = editField(buffer, width, key::enter);
    cursorOff();
    if (result == 1) return 1;
    if (screenState.cursorCol == fieldCol && askAbort()) return -1;
    clearStatusLine();
    return 0;
}

// As readEntry, the prompt starting again after an Esc that does not abort.
int readRequiredEntry(const char* prompt, char* buffer, int width)
{
    for (;;) {
        const int result = readEntry(prompt, buffer, width);
        if (result != 0) return result;
    }
}

// The Delete? / Undelete? question of a group or member; "y" flips the mark
// of the record found.
void toggleDeleteMark(GroupEntry* live, GroupEntry* marked, const char* typed, const std::string& notFound)
{
    GroupEntry* found = live ? live : marked;
    const std::string question = live     ? joined({typed, "Delete? (Y or N) "})
                                 : marked ? joined({typed, "Undelete? (Y or N) "})
                                          : notFound;
    if (isYesKey(askKey(question)) && found) found->deleted = found->deleted == 1 ? 0 : 1;
}

void addNewGroup(const char* name)
{
    GroupEntry* group = newGroupEntry();
    if (!group) {
        askKey("Memory full - group not added... Press any key to continue", true);
        return;
    }
    setEntryName(group, name);
    appendGroup(group);
}

void addNewMember(GroupEntry* group, const char* name)
{
    GroupEntry* member = newGroupEntry();
    if (!member) {
        askKey("Memory full - user not added to the group... Press any key to continue", true);
        return;
    }
    setEntryName(member, name);
    appendMember(group, member);
}

bool userInDirectory(const char* name)
{
    char first[20], middle[20], last[20];
    splitFullName(name, first, middle, last);
    return findUserByName(first, middle, last) == 1;
}

// One user added to one group: 0 when done or given up, -1 when aborted.
int addOneMember()
{
    char userName[memberNameWidth + 1] = {};
    int result = readEntry("User Name to add to group", userName, memberNameWidth);
    if (result <= 0) return result;
    if (!userInDirectory(userName)) {
        askKey(joined({"User is not in the paging list", strikeAnyKey}), true);
        return 0;
    }
    char groupName[groupNameWidth + 1] = {};
    result = readEntry("Group to Add User To", groupName, groupNameWidth);
    if (result <= 0) return result;
    GroupEntry* group = findGroup(groupName);
    if (!group)
        askKey(joined({groupName, noGroupMessage}));
    else if (findMember(group, userName))
        askKey(joined({userName, "already entered in", groupName, "group", strikeAnyKey}));
    else
        addNewMember(group, userName);
    return 0;
}

// One member's delete mark toggled: 0 when done or given up, -1 when aborted.
int deleteOneMember()
{
    char groupName[groupNameWidth + 1] = {};
    if (readRequiredEntry("Enter group name to delete user from: ", groupName, groupNameWidth) < 0) return -1;
    GroupEntry* group = findGroup(groupName);
    if (!group) {
        askKey(joined({groupName, noGroupMessage}));
        return 0;
    }
    // As wide as the Add Users field, so that every member can be named.
    char memberName[memberNameWidth + 1] = {};
    const int result = readEntry("Name to Delete", memberName, memberNameWidth);
    if (result <= 0) return result;
    toggleDeleteMark(findMember(group, memberName), findDeletedMember(group, memberName), memberName,
                     joined({memberName, "Not Found In", groupName, "group"}));
    return 0;
}

// Where the next line of a group listing goes. Moves down are taken when
// something is written, so that a listing never pauses for blank rows at
// its end; a row below row 22 first waits for a key and starts a new page.
struct ListingPosition {
    int row = 0;
    int movesDown = 0;
};

int rowToWrite(ListingPosition& at)
{
    for (; at.movesDown > 0; --at.movesDown) {
        if (at.row < lastListRow) {
            ++at.row;
            continue;
        }
        askKey(strikeAnyKey);
        clearScreen();
        at.row = 0;
        at.movesDown = 0;
        break;
    }
    return at.row;
}

void writeListed(const char* name, ListingPosition& at, int col, TextAttribute attr)
{
    const int row = rowToWrite(at);
    putText(std::string(name).substr(0, groupNameWidth).c_str(), row, col, attr);
}

// The live members, four to a row in columns 0, 20, 40 and 60.
void listMembers(const GroupEntry* group, ListingPosition& at)
{
    int column = 0;
    for (const GroupEntry* member = group->nextMember; member; member = member->nextMember) {
        if (member->deleted) continue;
        if (column == 4) {
            ++at.movesDown;
            column = 0;
        }
        writeListed(member->name, at, 20 * column++, screenAttribute());
    }
}

void listOneGroup(const GroupEntry* group)
{
    ListingPosition at;
    writeListed(group->name, at, 0, promptAttribute());
    ++at.movesDown;
    listMembers(group, at);
}

void runGroupCommand(uint8_t scanCode)
{
    switch (scanCode) {
    case scan::f1:
        showGroupNames();
        addGroups();
        break;
    case scan::f2:
        showGroupNames();
        deleteGroups();
        break;
    case scan::f3: listGroups(); break;
    case scan::f4:
        showGroupNames();
        addMembers();
        break;
    case scan::f5:
        showGroupNames();
        deleteMembers();
        break;
    default: beep(); break;
    }
}

}  // namespace

void groupMenu()
{
    // Held after the menu too: it returns to the users menu, which holds the
    // clock for its own time.
    holdClockStill();
    clearScreen();
    groupKeyBar();
    for (;;) {
        const int scanCode = readCommandKey();
        if (scanCode == scan::f6) {
            if (saveGroups() == GroupSave::failed) reportWriteFailure(errno);
            return;
        }
        runGroupCommand(static_cast<uint8_t>(scanCode));
        clearScreen();
        groupKeyBar();
    }
}

void showGroupNames()
{
    // Rows 1 to 21, above the key bar; a name keeps to its 19 columns.
    constexpr int firstRow = 1, lastRow = 21, panelWidth = 19;
    int slot = 0;
    for (const GroupEntry* group = userGroups.list; group && slot < 4 * (lastRow - firstRow + 1);
         group = group->nextGroup) {
        if (group->deleted) continue;
        const std::string name = std::string(group->name).substr(0, panelWidth);
        putChars(name.c_str(), screenAttribute(), firstRow + slot / 4, 1 + 20 * (slot % 4));
        ++slot;
    }
}

void addGroups()
{
    do {
        char name[groupNameWidth + 1] = {};
        if (readRequiredEntry("Enter New Group Name", name, groupNameWidth) < 0) return;
        if (findGroup(name))
            askKey("Group already exists... Press any key to continue");
        else
            addNewGroup(name);
    } while (askAnother("Add Another Group? (Y or N)"));
}

void deleteGroups()
{
    do {
        char name[groupNameWidth + 1] = {};
        if (readRequiredEntry("Enter Group To Delete", name, groupNameWidth) < 0) return;
        toggleDeleteMark(findGroup(name), findDeletedGroup(name), name, joined({name, "No Group"}));
    } while (askAnother("Delete Another Group? (Y or N)"));
}

void addMembers()
{
    do {
        if (addOneMember() < 0) return;
    } while (askAnother("Add Another User To A Group? (Y or N)"));
}

void deleteMembers()
{
    do {
        if (deleteOneMember() < 0) return;
    } while (askAnother("Delete Another Name? (Y or N)"));
}

void listGroups()
{
    constexpr const char* prompt = "Enter Group to List or <CR> for all";
    char name[groupNameWidth + 1] = {};
    statusPrompt(prompt);
    cursorOn();
    // After Esc the field names no group and is reported as such.
    editField(name, groupNameWidth, key::enter);
    cursorOff();
    gotoRowCol(0, 0);
    if (!name[0]) {
        listAllGroups();
    } else if (const GroupEntry* group = findGroup(name)) {
        listOneGroup(group);
    } else {
        askKey(std::string(name) + " does not exist   " + strikeAnyKey);
        return;
    }
    askKey(strikeAnyKey);
}

void listAllGroups()
{
    clearScreen();
    if (!userGroups.list) putText("NO GROUP ENTRIES", 0, 0, screenAttribute());
    ListingPosition at;
    for (const GroupEntry* group = userGroups.list; group; group = group->nextGroup) {
        if (!group->deleted) {
            ++at.movesDown;
            writeListed(group->name, at, 0, promptAttribute());
            ++at.movesDown;
            listMembers(group, at);
        }
        ++at.movesDown;
    }
}
