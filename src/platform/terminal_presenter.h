// The screen side of the terminal backend: terminfo and the frames written
// with it, behind an interface free of terminfo so that the backend's signal
// and input code stays apart from it.
#pragma once

#include <cstddef>

#include "platform/video.h"

// Reads the terminal's capabilities for TERM and takes its screen (the
// alternate screen where it has one). Returns false when terminfo does not
// know the terminal or it cannot place its cursor.
bool presenterStart();

// Shows the text page: only the cells changed since the last call, or all of
// them when full is set. A terminal smaller than the page shows a request to
// enlarge it instead.
void presenterShow(const VideoState& state, bool full);

// The terminal changed size: learn the new size; the next show is full.
void presenterResized();

void presenterBeep();

// Puts the terminal's screen back: plain attributes, the cursor shown at the
// bottom, the alternate screen left.
void presenterStop();

// The bytes that put the terminal's screen back (leave the alternate screen,
// plain attributes, visible cursor), for a signal handler that cannot build
// them. Valid after presenterStart; at most size - 1 bytes.
size_t presenterLeaveSequence(char* buffer, size_t size);
