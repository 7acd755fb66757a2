// The state file on POSIX: opened without following a link, checked on its descriptor,
// and locked with flock on a file beside it.
#include "platform/state_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t kFirstReadBytes = 4096;
}

StateFileRead ReadStateFile(const std::filesystem::path& file, std::size_t nLargest, std::string& bytes)
{
    // O_NONBLOCK: a FIFO in the file's place must not hold the open until a writer comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? StateFileRead::Missing : StateFileRead::Unusable;
    // Checked on the descriptor: what was checked is what is read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return StateFileRead::Unusable;
    }
    // Sized from the file, not from the largest allowed: zero-filling a megabyte costs more
    // than reading a small file. A file that grows meanwhile still reads up to the limit.
    const std::size_t nLimit = nLargest + 1;
    const std::size_t nSeen = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.assign(std::min(nLimit, std::max<std::size_t>(nSeen + 1, kFirstReadBytes)), '\0');
    std::size_t nDone = 0;
    while (nDone < nLimit) {
        if (nDone == bytes.size())
            bytes.resize(std::min(nLimit, bytes.size() * 2));
        const ssize_t nRead = ::read(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            ::close(fd);
            return StateFileRead::Unusable;
        }
        if (nRead == 0)
            break;
        nDone += static_cast<std::size_t>(nRead);
    }
    ::close(fd);
    bytes.resize(nDone);
    return StateFileRead::Read;
}

CStateFileLock::~CStateFileLock()
{
    // Closing the descriptor releases the lock.
    if (m_nHandle >= 0)
        ::close(static_cast<int>(m_nHandle));
}

bool CStateFileLock::Lock(const std::filesystem::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int nResult = 0;
    do {
        nResult = ::flock(fd, LOCK_EX);
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0) {
        ::close(fd);
        return false;
    }
    m_nHandle = fd;
    return true;
}
