// The terminal front end's command line: what to do, checked before anything is sent.
#pragma once

#include "cli/port_list.h"
#include "platform/string.h"

#include <string>
#include <vector>

enum class CliAction { Map, Unmap, List, Check, Logon, Help, Version };
// logon: the forwardings kept from each logon on (cli/logon_keep.h).
enum class LogonAction { Add, Remove, List, Run };

struct CliCommand {
    CliAction action = CliAction::Help;
    // The first forwarding: the port of a classic one-port command.
    unsigned nPort = 0;
    bool bTcp = true;
    // map and unmap: every port and protocol named, in order; one forwarding at the least
    // but for unmap --all.
    std::vector<Forwarding> forwardings;
    unsigned nExternalPort = 0; // map --external: the public port; 0: the same as the port
    bool bAnyPort = false;      // map --any-port: another public port when this one is held
    bool bAll = false;          // unmap --all: every forwarding to this PC
    bool bForce = false;        // unmap --force: remove it even when another PC holds the port
    CString address;      // empty: this machine's address on the router's network
    CString routerUrl;    // empty: search for the router
    CString description = "Program Description Here";
    double dTimeoutSeconds = 5.0;
    // One JSON document on standard output, the log on standard error.
    bool bJson = false;
    unsigned nLeaseSeconds = 0; // 0: permanent
    bool bKeep = false;         // map, then renew until a signal ends it, and remove the mapping
    // logon: which of its commands; add and run hold the kept forwarding's map options
    // above, remove its forwardings (or bAll).
    LogonAction logonAction = LogonAction::List;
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
