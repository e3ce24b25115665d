// `quillbeam serve`: the SNPP gateway in front of the directory, the groups
// and the modem (gateway/gateway_server.cpp is its loop), and its spool's
// --list and --cancel.
#pragma once

#include "app/command_line.h"

// Runs the gateway until SIGTERM (or lists or cancels held pages); the exit
// status: 0, or 2 for a usage error or a gateway that could not start.
int runServe(const CommandLine& line);
