// The settings form: thirty fields in two columns over the settings record,
// the program's date and time among them. Leaving it always applies the line
// settings, saves COMM.IDX and rebuilds the modem initialisation command.
#pragma once

#include <cstdint>

// Set by the Exit field; the form's loop ends when it is set.
extern int16_t settingsExitRequested;

// Runs the form; returns 1 after applying and saving.
int settingsScreen();

// Moves the current field through the ring of thirty by count (0 only
// re-highlights it) and highlights it.
void moveField(int count);

// The current field's position in the ring, 0 to 29 (left column top to
// bottom, then the right column).
int currentSettingsField();

void resetSettingsScreenState();
