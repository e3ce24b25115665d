// The rows of the main screen for the whole run: where its work area starts
// below the owner header. The main loop sets them once it has read the header.
#pragma once

#include "screen/screen.h"

// screenState.messageAreaTop and screenState.headerEndRow, from the number of
// lines the owner header took.
void setHeaderLines(int lines);
