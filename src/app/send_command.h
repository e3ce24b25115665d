// `quillbeam send` and the other commands that need no terminal: the memo
// screen's Send run from a script, with the recipients resolved as the To
// field resolves them and one outcome line per recipient on standard output.
#pragma once

#include "app/command_line.h"

// Exit status of a send.
enum SendExit : int { exitAllSent = 0, exitSomeNotSent = 1, exitUsage = 2, exitNoModem = 3 };

// Runs every command but the full-screen program; returns the exit status.
int runBatchCommand(const CommandLine& line);
