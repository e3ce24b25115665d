// The settings form: thirty fields in two columns over the settings record,
// the program's date and time among them. Leaving it always applies the line
// settings, saves COMM.IDX and rebuilds the modem initialisation command.
#pragma once

// The form's record: written by the form's own functions, and by the Exit
// field through requestSettingsExit.
struct SettingsFormRecord {
    int currentField = 0;        // its position in the ring, 0 to 29
    bool exitRequested = false;  // the form's loop ends when it is set
};

extern SettingsFormRecord settingsForm;

// Runs the form; returns 1 after applying and saving.
int settingsScreen();

// Moves the current field through the ring of thirty by count (0 only
// re-highlights it) and highlights it.
void moveField(int count);

// The current field's position in the ring, 0 to 29 (left column top to
// bottom, then the right column).
int currentSettingsField();

// The Exit field's work: the form's loop ends after this key.
void requestSettingsExit();
