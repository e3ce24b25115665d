// The Group menu: add and delete groups and their members, list them. All
// changes are made in memory and written to group.idx when the menu is left.
#pragma once

void groupMenu();

// The names of the live groups from row 1, four to a row.
void showGroupNames();

void addGroups();
void deleteGroups();
void listGroups();
void listAllGroups();
void addMembers();
void deleteMembers();
