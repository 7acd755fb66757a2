// Opening the state file safely: it is read only when it is the user's own regular file,
// and a lock beside it keeps the changes of two processes apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

enum class StateFileRead {
    Read,     // bytes holds the file's first bytes
    Missing,  // no file of that name, or no folder for it
    Unusable, // a link, a folder, anything but a regular file of this user's, or unreadable
};

// Reads at most nLargest + 1 bytes of the file, so that the caller sees one that is too
// large. A link in the file's place is never followed (O_NOFOLLOW on POSIX, reparse
// points on Windows).
StateFileRead ReadStateFile(const std::filesystem::path& file, std::size_t nLargest, std::string& bytes);

// An exclusive lock on a file of its own (flock on POSIX, LockFileEx on Windows), which
// another process that asks for it waits for. Released when the object ends.
class CStateFileLock {
public:
    CStateFileLock() = default;
    ~CStateFileLock();
    CStateFileLock(const CStateFileLock&) = delete;
    CStateFileLock& operator=(const CStateFileLock&) = delete;

    // Creates the lock file (0600 on POSIX) when it is missing and waits for the lock; once
    // per object. False when the file cannot be opened or locked, or is a link.
    bool Lock(const std::filesystem::path& lockFile);

private:
    // The descriptor on POSIX, the HANDLE on Windows; -1 while nothing is locked.
    std::intptr_t m_nHandle = -1;
};
