// Runs one command of the terminal front end on the engine's own event loop,
// printing the control point's log lines as they are logged.
#pragma once

#include "cli/arguments.h"

#include <cstdio>

// Returns the exit status: 0 when the command reached a good end, 1 otherwise.
int RunCommand(const CliCommand& command, std::FILE* pOut);
