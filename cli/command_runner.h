// Runs one command of the terminal front end on the engine's own event loop,
// printing the control point's log lines as they are logged.
#pragma once

#include "cli/arguments.h"

#include <cstdio>

// Returns the exit status: 0 when the command reached a good end, 1 otherwise. With
// --json the log lines go to pLog and the document alone to pOut.
int RunCommand(const CliCommand& command, std::FILE* pOut, std::FILE* pLog);
