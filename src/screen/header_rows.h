// The rows of the main screen for the whole run: where its work area starts
// below the owner header. The main loop sets them once it has read the header.
#pragma once

#include <cstdint>

extern int8_t messageAreaTop;  // number of header lines + 3
extern int8_t headerEndRow;    // number of header lines + 1
