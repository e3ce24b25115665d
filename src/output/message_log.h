// The message log: one record per recipient delivered while logging was on,
// appended to the log device, a printer port (a name beginning "LPT") or a
// file in the current directory (never a path, never through a link).
#pragma once

#include <cstddef>

#include "directory/directory.h"

// Appends a record for every delivered entry, in directory order, with the
// memo's text and From line, and then clears every delivered mark. When the
// printer check is given up or the log cannot be written, nothing is cleared:
// a failed write to a port takes the "Printer " prompt, one to a file (or a
// log device that holds a path) the file error report.
void writeMessageLog(const char* text, const char* fromText);
// The same for the entries linked from `first`, which need not be the
// directory's: a queued page's own copy of its recipient.
void writeMessageLogOf(DirectoryEntry* first, const char* text, const char* fromText);

// What the log writes for a Numeric recipient: from the text's first digit or
// "#", the characters while they are digits, "#" or "-". Empty when the text
// has none. Cut to the destination's size.
void numericMessageDigits(const char* text, char* digits, size_t size);
