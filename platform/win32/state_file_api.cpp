// The state file on Windows: a reparse point (a symbolic link or junction) is opened as
// itself and refused, and the lock is LockFileEx on a file beside it.
#include "platform/state_file.h"

#include <windows.h>

#include <algorithm>

namespace {

HANDLE AsHandle(std::intptr_t nHandle)
{
    return reinterpret_cast<HANDLE>(nHandle);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target; with
// FILE_FLAG_BACKUP_SEMANTICS a folder in the file's place opens too, and is then refused.
HANDLE OpenUnfollowed(const std::filesystem::path& file, DWORD nAccess, DWORD nDisposition)
{
    return ::CreateFileW(file.c_str(), nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         nDisposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

bool IsPlainFile(HANDLE hFile)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(hFile) == FILE_TYPE_DISK && ::GetFileInformationByHandle(hFile, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

} // namespace

StateFileRead ReadStateFile(const std::filesystem::path& file, std::size_t nLargest, std::string& bytes)
{
    const HANDLE hFile = OpenUnfollowed(file, GENERIC_READ, OPEN_EXISTING);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD nError = ::GetLastError();
        return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND ? StateFileRead::Missing
                                                                                 : StateFileRead::Unusable;
    }
    if (!IsPlainFile(hFile)) {
        ::CloseHandle(hFile);
        return StateFileRead::Unusable;
    }
    // Sized from the file, not from the largest allowed: zero-filling a megabyte costs more
    // than reading a small file. A file that grows meanwhile still reads up to the limit.
    const std::size_t nLimit = nLargest + 1;
    LARGE_INTEGER size{};
    const std::size_t nSeen =
        ::GetFileSizeEx(hFile, &size) && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
    bytes.assign(std::min<std::size_t>(nLimit, std::max<std::size_t>(nSeen + 1, 4096)), '\0');
    std::size_t nDone = 0;
    while (nDone < nLimit) {
        if (nDone == bytes.size())
            bytes.resize(std::min<std::size_t>(nLimit, bytes.size() * 2));
        const DWORD nWanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - nDone, 1u << 20));
        DWORD nRead = 0;
        if (!::ReadFile(hFile, bytes.data() + nDone, nWanted, &nRead, nullptr)) {
            ::CloseHandle(hFile);
            return StateFileRead::Unusable;
        }
        if (nRead == 0)
            break;
        nDone += nRead;
    }
    ::CloseHandle(hFile);
    bytes.resize(nDone);
    return StateFileRead::Read;
}

CStateFileLock::~CStateFileLock()
{
    // Closing the handle releases the lock.
    if (m_nHandle != -1)
        ::CloseHandle(AsHandle(m_nHandle));
}

bool CStateFileLock::Lock(const std::filesystem::path& lockFile)
{
    const HANDLE hFile = OpenUnfollowed(lockFile, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    // One byte from offset 0 stands for the whole store: every writer locks the same one.
    OVERLAPPED firstByte{};
    if (!IsPlainFile(hFile) || !::LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &firstByte)) {
        ::CloseHandle(hFile);
        return false;
    }
    m_nHandle = reinterpret_cast<std::intptr_t>(hFile);
    return true;
}
