// `quillbeam send` and the other commands that need no terminal: the memo
// screen's Send run from a script, with the recipients resolved as the To
// field resolves them and one outcome line per recipient on standard output.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

// Exit status of a send.
enum SendExit : int { exitAllSent = 0, exitSomeNotSent = 1, exitUsage = 2, exitNoModem = 3 };

// Runs every command but the full-screen program; returns the exit status.
int runBatchCommand(const CommandLine& line);

// The send once its pages are read and the machine is in place (in the data
// directory, with the batch backend): the files loaded, the recipients
// resolved, each page sent, one outcome line per recipient; the exit status.
int sendFromCommandLine(const CommandLine& line, const std::vector<std::string>& pages);

// `quillbeam carriers` once in the data directory with the batch backend:
// each carrier of carriers.conf checked (the modem by its reset and
// initialisation), a table on standard output (name, address, state,
// round-trip time); 0 when all answer, 1 when some do not, 2 for a file in error.
int checkCarriersCommand();
