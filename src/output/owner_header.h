// The owner header: the lines of NAME.IDX, centred, on the main screen or at
// the top of a printout.
#pragma once

#include <string>

// Writes the owner lines from the given row, at most six of them, so that a
// long NAME.IDX leaves the memo's fields on the screen; returns how many it
// wrote.
int printOwnerHeader(int row);

// Every owner line for a printout: a line end, then each line with its indent
// and its own line end ("\n" for a line end, as in the file's text form).
void printOwnerHeader(std::string& printout);
