// The message log: one record per recipient delivered while logging was on.
#pragma once

#include <cstddef>

// Clears every delivered mark once the log has taken them.
void writeMessageLog(const char* text);

// What the log writes for a Numeric recipient: from the text's first digit or
// "#", the characters while they are digits, "#" or "-". Empty when the text
// has none. Cut to the destination's size.
void numericMessageDigits(const char* text, char* digits, size_t size);
