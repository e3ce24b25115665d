// The message log: one record per recipient delivered while logging was on,
// appended to the log device, a printer port (a name beginning "LPT") or a
// file in the current directory.
#pragma once

#include <cstddef>

// Appends a record for every delivered entry, in directory order, with the
// memo's text and From line, and then clears every delivered mark. When the
// printer check is given up or the log cannot be written, nothing is cleared.
void writeMessageLog(const char* text, const char* fromText);

// What the log writes for a Numeric recipient: from the text's first digit or
// "#", the characters while they are digits, "#" or "-". Empty when the text
// has none. Cut to the destination's size.
void numericMessageDigits(const char* text, char* digits, size_t size);
