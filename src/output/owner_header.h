// The owner header: the lines of NAME.IDX, centred, on the main screen.
#pragma once

// Writes the owner lines from the given row; returns how many it wrote.
int printOwnerHeader(int row);
