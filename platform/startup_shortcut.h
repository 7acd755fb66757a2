// The user's Startup folder and the shell shortcuts in it, for the forwardings kept from
// each logon on (Windows only: platform/win32/startup_shortcut_api.cpp).
#pragma once

#include <filesystem>
#include <string>

struct ShellShortcut {
    std::filesystem::path target;
    // Arguments and description in the code page main's argv arrives in, which is the one
    // the shell turns the shortcut's command line back into at logon.
    std::string arguments;
    std::string description;
    std::filesystem::path workingFolder;
    // Opens its console minimized, without taking the focus from what the user is doing.
    bool bMinimized = false;
};

// The folder whose shortcuts the shell runs at the user's logon; empty when there is none.
std::filesystem::path UserStartupFolder();
// This program's own file, for the shortcut to run.
std::filesystem::path RunningProgramPath();

// Writes (or replaces) the .lnk file through the shell's IShellLink; false when it could not.
bool WriteShellShortcut(const std::filesystem::path& file, const ShellShortcut& shortcut);
// Reads all but bMinimized back: Wine's shell reports every shortcut as shown normally.
bool ReadShellShortcut(const std::filesystem::path& file, ShellShortcut& shortcut);

// Lets go of the console this program was started in: a console that no other program
// shares closes with it, so what runs on is hidden.
void LeaveConsole();
