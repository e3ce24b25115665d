// The real machine: a Linux terminal through ncursesw, the system clocks and
// the signals. Only the terminal_*.cpp files of this folder include curses.
#pragma once

#include "platform/backend.h"

// Takes over the terminal (saving its state for every way out) and returns the
// backend that the program runs on. Returns nullptr, with a message on stderr,
// when standard input and output are not a terminal.
Backend* createTerminalBackend();
