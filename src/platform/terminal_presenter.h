// The curses side of the terminal backend, behind an interface free of curses
// so that the backend's signal and input code stays apart from it.
#pragma once

#include <cstddef>

#include "platform/video.h"

// Starts curses on standard input and output. Returns false when it cannot.
bool presenterStart();

// The terminal modes now set are the program's (curses puts them back after
// it has given the terminal to someone else).
void presenterAdoptTerminalMode();

// Shows the text page: only the cells changed since the last call, or all of
// them when full is set. A terminal smaller than the page shows a request to
// enlarge it instead.
void presenterShow(const VideoState& state, bool full);

// The terminal changed size: learn the new size; the next show is full.
void presenterResized();

void presenterBeep();

// Ends curses and puts the terminal's screen back (leaving the alternate
// screen, showing the cursor).
void presenterStop();

// The bytes that leave curses' screen on this terminal (leave the alternate
// screen, plain attributes, visible cursor), for a signal handler that cannot
// call curses. Valid after presenterStart; at most size - 1 bytes.
size_t presenterLeaveSequence(char* buffer, size_t size);
