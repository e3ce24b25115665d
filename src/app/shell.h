// The shell's state for the whole run: where the main screen's work area
// starts below the owner header.
#pragma once

#include <cstdint>

extern int8_t messageAreaTop;  // number of header lines + 3
extern int8_t headerEndRow;    // number of header lines + 1
