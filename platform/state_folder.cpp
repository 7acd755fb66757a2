#include "platform/state_folder.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path AbsoluteOrNothing(const std::filesystem::path& path)
{
    return path.is_absolute() ? path : std::filesystem::path();
}

// A name beside the file that no other writer picks at the same time.
std::filesystem::path NewFileBeside(const std::filesystem::path& file)
{
    std::random_device random;
    char szSuffix[24];
    std::snprintf(szSuffix, sizeof(szSuffix), ".new-%08x%08x", random(), random());
    std::filesystem::path name = file.filename();
    name += szSuffix;
    return file.parent_path() / name;
}

#ifdef _WIN32

bool WriteAndFlush(const std::filesystem::path& file, const std::string& bytes)
{
    std::FILE* pFile = _wfopen(file.c_str(), L"wb");
    if (!pFile)
        return false;
    bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size() && std::fflush(pFile) == 0 &&
                    _commit(_fileno(pFile)) == 0;
    bWritten = std::fclose(pFile) == 0 && bWritten;
    return bWritten;
}

// NTFS keeps a rename in its journal; there is no folder to flush.
void FlushFolder(const std::filesystem::path&) {}

#else

bool WriteAndFlush(const std::filesystem::path& file, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t nWritten = ::write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            break;
        nDone += static_cast<std::size_t>(nWritten);
    }
    const bool bWritten = nDone == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && bWritten;
}

// The rename itself reaches the disk only with the folder that holds the name.
void FlushFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

#endif

} // namespace

#ifdef _WIN32

std::filesystem::path ChooseStateFolder(const wchar_t* pszLocalAppData)
{
    if (!pszLocalAppData || !*pszLocalAppData)
        return {};
    const std::filesystem::path base = AbsoluteOrNothing(pszLocalAppData);
    return base.empty() ? base : base / L"Velmora";
}

std::filesystem::path StateFolder()
{
    // The wide form: a user name outside the ANSI code page would not survive getenv.
    return ChooseStateFolder(_wgetenv(L"LOCALAPPDATA"));
}

bool CreateStateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

#else

std::filesystem::path ChooseStateFolder(const char* pszXdgStateHome, const char* pszHome)
{
    if (pszXdgStateHome && *pszXdgStateHome) {
        const std::filesystem::path base = AbsoluteOrNothing(pszXdgStateHome);
        if (!base.empty())
            return base / "velmora";
    }
    if (pszHome && *pszHome) {
        const std::filesystem::path base = AbsoluteOrNothing(pszHome);
        if (!base.empty())
            return base / ".local" / "state" / "velmora";
    }
    return {};
}

std::filesystem::path StateFolder()
{
    return ChooseStateFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

bool CreateStateFolder(const std::filesystem::path& folder)
{
    // One folder at a time with mkdir: create_directories would leave the mode to the umask.
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

#endif

bool ReplaceStateFile(const std::filesystem::path& file, const std::string& bytes)
{
    const std::filesystem::path newFile = NewFileBeside(file);
    std::error_code error;
    if (!WriteAndFlush(newFile, bytes)) {
        std::filesystem::remove(newFile, error);
        return false;
    }
    // Replaces the old file in one step on POSIX and on Windows alike.
    std::filesystem::rename(newFile, file, error);
    if (error) {
        std::filesystem::remove(newFile, error);
        return false;
    }
    FlushFolder(file.parent_path());
    return true;
}
