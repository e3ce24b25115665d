/*
 * Keeps the groups in memory as linked records and moves them between that list and group.idx.
 * Loading turns each line into a record linked at the end of its chain; the finders and appending
 * functions then work on those records. Saving turns the unmarked ones back into text, replaces
 * the file if that text differs from the one taken at load time, and loads again. Pointers to
 * records therefore do not survive loadGroups, saveGroups or freeGroups.
 */
#include "directory/groups.h"

#include <cerrno>
#include <string>

#include "common/text.h"
#include "directory/directory.h"
#include "directory/name_lookup.h"
#include "directory/records.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/screen.h"

UserGroups userGroups;

namespace {

// The link picks the chain, nextGroup or nextMember, so one loop serves groups and members. Any
// non-zero mark counts as deleted on either side of the comparison.
GroupEntry* findNamed(GroupEntry* first, GroupEntry* GroupEntry::*link, const char* name, int16_t deleted)
{
    for (GroupEntry* entry = first; entry; entry = entry->*link)
        if ((entry->deleted != 0) == (deleted != 0) && sameTextIgnoringCase(entry->name, name)) return entry;
    return nullptr;
}

void freeMembers(GroupEntry* group)
{
    while (GroupEntry* member = group->nextMember) {
        group->nextMember = member->nextMember;
        delete member;
    }
}

// Adds the record of one line of group.idx: 1 done, 0 when memory is full,
// -1 when the file's first line is not a group line.
int addGroupLine(const std::string& line, GroupEntry*& current)
{
    GroupEntry* entry = newGroupEntry();
    if (!entry) return 0;
    if (!userGroups.list) {
        userGroups.list = entry;
        if (line.empty() || line[0] != '~') return -1;
    }
    if (!line.empty() && line[0] == '~') {
        setEntryName(entry, line.c_str() + 1);
        // The first record is already the list's head; appending it would make its nextGroup point
        // to itself and the list endless.
        if (entry != userGroups.list) appendGroup(entry);
        current = entry;
    } else {
        setEntryName(entry, line.c_str());
        // current is set by now, since a first line without "~" has returned -1 above.
        appendMember(current, entry);
    }
    return 1;
}

std::string groupFileText()
{
    std::string text;
    for (const GroupEntry* group = userGroups.list; group; group = group->nextGroup) {
        // Skipping a marked group drops its members with it, whether they are marked or not.
        if (group->deleted) continue;
        text += "~" + std::string(group->name) + "\n";
        for (const GroupEntry* member = group->nextMember; member; member = member->nextMember)
            if (!member->deleted) text += std::string(member->name) + "\n";
    }
    return toDosText(text);
}

int readGroupFile()
{
    const auto text = readWholeFile(groupFileName);
    if (!text) return -1;
    GroupEntry* current = nullptr;
    // A last line without a line end is not read, as it never was.
    for (const std::string& line : splitLines(*text, false)) {
        const int added = addGroupLine(line, current);
        if (added < 0) return -1;
        if (added == 0) {
            status("Memory full - some groups may not be loaded");
            userGroups.fileIncomplete = true;
            break;
        }
    }
    return 1;
}

}  // namespace

GroupEntry* newGroupEntry() { return allocateRecord<GroupEntry>(); }

void setEntryName(GroupEntry* entry, const char* text)
{
    size_t length = 0;
    // Stops at 40 characters, which leaves room for the terminator in the 41-byte name. Letters
    // inside a word stay as typed: "mary McKay" becomes "Mary McKay".
    for (; text[length] && length + 1 < sizeof entry->name; ++length) {
        const bool startsWord = length == 0 || text[length - 1] == ' ';
        entry->name[length] = startsWord ? upcaseChar(text[length]) : text[length];
    }
    entry->name[length] = '\0';
}

GroupEntry* findGroup(const char* name) { return findNamed(userGroups.list, &GroupEntry::nextGroup, name, 0); }

GroupEntry* findDeletedGroup(const char* name) { return findNamed(userGroups.list, &GroupEntry::nextGroup, name, 1); }

GroupEntry* findMember(const GroupEntry* group, const char* name)
{
    return findNamed(group->nextMember, &GroupEntry::nextMember, name, 0);
}

GroupEntry* findDeletedMember(const GroupEntry* group, const char* name)
{
    return findNamed(group->nextMember, &GroupEntry::nextMember, name, 1);
}

void appendGroup(GroupEntry* group)
{
    GroupEntry** link = &userGroups.list;
    while (*link) link = &(*link)->nextGroup;
    *link = group;
}

void appendMember(GroupEntry* group, GroupEntry* member)
{
    GroupEntry** link = &group->nextMember;
    while (*link) link = &(*link)->nextMember;
    *link = member;
}

GroupLoad loadGroups()
{
    freeGroups();
    const GroupLoad result = readGroupFile() == 1 ? GroupLoad::read : GroupLoad::notGroups;
    // Taken from the list rather than from the raw file, so lines that the reader passed over do
    // not count as a change.
    userGroups.textAsRead = groupFileText();
    return result;
}

GroupSave saveGroups()
{
    // Replaced whole, so that a crash or a full disk leaves the old file;
    // when it cannot be written the groups are read back from it unchanged.
    const std::string text = groupFileText();
    GroupSave result = GroupSave::unchanged;
    if (!userGroups.fileIncomplete && text != userGroups.textAsRead)
        result = replaceFileAtomically(groupFileName, text) ? GroupSave::written : GroupSave::failed;
    // Must be read before the reload, whose file calls may overwrite errno.
    const int error = errno;  // the failure's, for the caller's report
    freeGroups();
    loadGroups();
    errno = error;
    return result;
}

void freeGroups()
{
    while (GroupEntry* group = userGroups.list) {
        userGroups.list = group->nextGroup;
        freeMembers(group);
        delete group;
    }
    userGroups.fileIncomplete = false;
    userGroups.textAsRead.clear();
}

int selectGroupMembers(const char* name)
{
    const GroupEntry* group = findGroup(name);
    if (!group) return 0;
    int count = 0;
    for (const GroupEntry* member = group->nextMember; member; member = member->nextMember) {
        if (member->deleted) continue;
        char first[20], middle[20], last[20];
        splitFullName(member->name, first, middle, last);
        // A successful look-up leaves the directory's cursor on the user, which the next line
        // relies on. Two members naming the same user count twice.
        if (!findUserByName(first, middle, last)) continue;
        userDirectory.cursor->selected = 1;
        ++count;
    }
    return count;
}

void resetGroupState()
{
    // Freed first, because the assignment alone would lose the only pointer to the records.
    freeGroups();
    userGroups = UserGroups{};
}
