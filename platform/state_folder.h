// Where Velmora keeps what it must remember between runs (the mappings and pinholes it
// made): the user's state folder.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
// %LOCALAPPDATA%\Velmora; empty when the variable is unset or not an absolute path.
std::filesystem::path ChooseStateFolder(const wchar_t* pszLocalAppData);
#else
// $XDG_STATE_HOME/velmora, else $HOME/.local/state/velmora. Like every XDG variable, one
// that is empty or not an absolute path counts as unset; empty when neither gives a path.
std::filesystem::path ChooseStateFolder(const char* pszXdgStateHome, const char* pszHome);
#endif

// The folder chosen from this process's environment; empty when it names none.
std::filesystem::path StateFolder();

// Creates the folder and any missing parent, each readable by the user alone on POSIX
// (0700); true when the folder exists afterwards.
bool CreateStateFolder(const std::filesystem::path& folder);

// Replaces the file's contents with these bytes in one step: they go to a new file in the
// same folder (0600 on POSIX), reach the disk, and that file is renamed over the old one.
// False when any step failed; the new file is then removed and the old one is untouched.
bool ReplaceStateFile(const std::filesystem::path& file, const std::string& bytes);
