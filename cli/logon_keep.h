// velmora-cli logon: forwardings kept from each logon on. On Windows a shortcut in the
// user's Startup folder runs `velmora-cli logon run`, which lets go of its console, keeps
// the forwarding as map --keep does and logs to a file in the state folder, trying again
// while the router does not answer yet. Elsewhere the systemd user unit velmora-keep@.service
// does that job: add, remove and list say how to use it instead.
#pragma once

#include "cli/arguments.h"

#include <cstdio>
#include <string>
#include <vector>

// The words after velmora-cli, the first being "logon".
CliParse ParseLogonArguments(const std::vector<std::string>& args);

// The map options of a kept forwarding and its port, as words that `logon run` reads back
// into the same forwarding.
std::vector<std::string> KeepOptionWords(const CliCommand& command);

// The words as one Windows command line, each quoted where it needs it, so that the C
// runtime's splitting of the command line gives every word back unchanged.
std::string WindowsCommandLine(const std::vector<std::string>& words);

// The shortcut of one kept forwarding, "Velmora keep 25565 TCP.lnk", and the way back from
// a file name to its port and protocol (false for any other file).
std::string KeepShortcutName(const Forwarding& forwarding);
bool ReadKeepShortcutName(const std::string& name, Forwarding& forwarding);
// Its log in the state folder, "keep-25565-tcp.log": started afresh at each logon.
std::string KeepLogName(const Forwarding& forwarding);

// Where the systemd user unit keeps forwardings: the commands that do what was asked.
std::vector<std::string> SystemdKeepLines(const CliCommand& command);

// Runs a logon command; the exit status as RunCommand's.
int RunLogonCommand(const CliCommand& command, std::FILE* pOut, std::FILE* pErr);
