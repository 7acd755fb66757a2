// The terminal front end's command line: what to do, checked before anything is sent.
#pragma once

#include "platform/string.h"

#include <string>
#include <vector>

enum class CliAction { Map, Unmap, List, Check, Help, Version };

struct CliCommand {
    CliAction action = CliAction::Help;
    unsigned nPort = 0;
    bool bTcp = true;
    CString address;      // empty: this machine's address on the router's network
    CString routerUrl;    // empty: search for the router
    CString description = "Program Description Here";
    double dTimeoutSeconds = 5.0;
    // list and check: one JSON document on standard output, the log on standard error.
    bool bJson = false;
    unsigned nLeaseSeconds = 0; // 0: permanent
    bool bKeep = false;         // map, then renew until a signal ends it, and remove the mapping
};

struct CliParse {
    bool bOk = false;
    CliCommand command;
    std::string strError; // when not ok: what was wrong, for standard error
};

CliParse ParseArguments(const std::vector<std::string>& args);

extern const char kUsage[];
// The line after an argument error, in place of the whole usage.
extern const char kTryHelp[];
