// COMM.IDX: the settings record as one line of blank-separated tokens.
#pragma once

#include <string>

// The exact bytes that saveSettings writes.
std::string formatSettingsLine();

// Fills the settings record from the text of COMM.IDX; fields that cannot be
// read keep their values.
void parseSettingsLine(const std::string& text);

int loadSettings();
// Writes COMM.IDX: 1 done, -1 when it could not be written (the old file stays).
int saveSettings();

// Keeps number as the host phone: in its display form when formatPhoneNumber
// keeps every digit of it, otherwise as it stands, cut to the field.
void storeHostPhone(const char* number);
