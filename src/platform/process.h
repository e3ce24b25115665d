// Other programs run on the program's behalf (the print spooler's client):
// started directly, never through a shell, with nothing of theirs on the
// screen, and waited for through the wait primitive with a bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
    std::vector<std::string> arguments;    // arguments[0] is looked up on PATH
    std::vector<std::string> environment;  // "NAME=value" added to the program's own
    std::string* output = nullptr;         // receives standard output; else discarded
    int64_t boundMs = 30000;               // stopped and counted as failed after this
};

// The program's exit status (0 to 255), or -1 when it could not be started,
// ended by a signal or was stopped at the bound. It runs in a process group
// of its own: stopped at the bound, or on a Ctrl-Break, the whole group ends.
int runProgram(const ProgramRun& run);

// True when a file of that name on PATH may be executed.
bool programOnPath(const std::string& name);
