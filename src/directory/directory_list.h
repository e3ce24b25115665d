// The telephone directory: the users one per row, scrolled a line at a time;
// in the delete mode "D" marks entries, removed from USER.IDX on Enter.
#pragma once

constexpr int directoryViewMode = 0;
constexpr int directoryDeleteMode = 1;

void listDirectory(int mode);

// Draws the entry at the directory's cursor on the row: name, number, type word,
// and in the delete mode its "D" mark.
void showDirectoryLine(int row, int mode);
