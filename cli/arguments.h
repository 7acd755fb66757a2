// The terminal front end's command line: what to do, checked before anything is sent.
#pragma once

#include "platform/string.h"

#include <string>
#include <vector>

enum class CliAction { Map, Unmap, List, Help, Version };

struct CliCommand {
    CliAction action = CliAction::Help;
    unsigned nPort = 0;
    bool bTcp = true;
    CString address;      // empty: the first local address
    CString description = "Program Description Here";
    double dTimeoutSeconds = 5.0;
};

struct CliParse {
    bool bOk = false;
    CliCommand command;
    std::string strError; // when not ok: what was wrong, for standard error
};

CliParse ParseArguments(const std::vector<std::string>& args);

extern const char kUsage[];
