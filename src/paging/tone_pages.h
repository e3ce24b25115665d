// The delivery to Tone and Numeric pagers: the modem dials each pager itself
// and, for a Numeric one, keys in the digits of the message.
#pragma once

#include <cstddef>

#include "directory/directory.h"

// Pages the selected Numeric and then the selected Tone entries with the
// text; on a pulse line it only says that it cannot.
void sendToneNumericPages(const char* text);

// The dial command for one pager: "AT DT ", the number, then for a Numeric
// pager ",,," the message's digits and "#", then ";" and CR. 1, or 0 for a
// Numeric pager when the message has no digit to send.
int composePagerDialCommand(const DirectoryEntry& entry, const char* text, char* command, size_t size);
