// The real machine: a Linux terminal through terminfo, the system clocks and
// the signals. Only terminal_presenter.cpp includes terminfo.
#pragma once

#include "platform/backend.h"

// Takes over the terminal (saving its state for every way out) and returns the
// backend that the program runs on. Returns nullptr, with a message on stderr,
// when standard input and output are not a terminal.
Backend* createTerminalBackend();
