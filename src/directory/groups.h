// Named groups of users, kept in group.idx: a line "~" and a name starts a
// group, the member lines that follow belong to it. In memory a list of
// GroupEntry records, groups through nextGroup, each group's members through
// nextMember, both in file order.
#pragma once

#include <cstdint>
#include <string>

// One record shape for a group and for a member of a group.
struct GroupEntry {
    // A member's name is kept whole as typed in the 40-character field.
    char name[41] = {};
    int16_t deleted = 0;  // marked in the Group menu; dropped when it is left
    GroupEntry* nextMember = nullptr;
    GroupEntry* nextGroup = nullptr;
};

// The groups in memory, the groups' one record: the list read from
// group.idx and what the file held. Every module reads it; only groups.cpp
// writes it (the Group menu through its functions).
struct UserGroups {
    GroupEntry* list = nullptr;  // the first group, in file order
    // Set when memory ran out while group.idx was read: the list is then not
    // the whole file, and writing it would lose the groups that were not read.
    bool fileIncomplete = false;
    // The list as it would be written, taken when the file was read: the file
    // is rewritten only when the list has changed since, so that a visit to
    // the Group menu that changes nothing keeps whatever the reader passed over.
    std::string textAsRead;
};

extern UserGroups userGroups;

enum class GroupLoad {
    read,
    notGroups,  // group.idx is missing or does not start with a group line
};

// Drops the groups in memory and reads group.idx.
GroupLoad loadGroups();
enum class GroupSave {
    written,
    unchanged,  // nothing to write, or the file was not read whole
    failed,     // the file stays and is read back as it was; errno says why
};

// Writes the live groups and members when they changed since the file was
// read, drops every record and reads the file again.
GroupSave saveGroups();
void freeGroups();

// A zeroed record, or null when memory is full.
GroupEntry* newGroupEntry();
// Stores text as the record's name with the first letter of each word
// capitalised.
void setEntryName(GroupEntry* entry, const char* text);

// First live (resp. marked) group of that name, letter case ignored, or null.
GroupEntry* findGroup(const char* name);
GroupEntry* findDeletedGroup(const char* name);
// First live (resp. marked) member of the group with that name, or null.
GroupEntry* findMember(const GroupEntry* group, const char* name);
GroupEntry* findDeletedMember(const GroupEntry* group, const char* name);

// Links a new group after the last one; a new member after the group's last.
void appendGroup(GroupEntry* group);
void appendMember(GroupEntry* group, GroupEntry* member);

// Marks as recipients the directory users named by the members of the live
// group of that name; returns how many were found (0 for no such group).
int selectGroupMembers(const char* name);

// The record's reset: no groups, nothing known of the file.
void resetGroupState();
