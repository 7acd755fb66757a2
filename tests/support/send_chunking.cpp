#include "support/send_chunking.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {
int g_nChunk = 0;
unsigned g_nCalls = 0;

using SendFunction = ssize_t (*)(int, const void*, size_t, int);

SendFunction SystemSend()
{
    static const auto pSend = reinterpret_cast<SendFunction>(::dlsym(RTLD_NEXT, "send"));
    return pSend;
}
} // namespace

void SendChunking::Limit(int nBytes)
{
    g_nChunk = nBytes;
    g_nCalls = 0;
}

// Takes the place of the C library's send() for the whole test binary.
extern "C" ssize_t send(int fd, const void* pBuf, size_t nLength, int nFlags)
{
    if (g_nChunk > 0) {
        if (++g_nCalls % 2 == 0) {
            errno = EAGAIN;
            return -1;
        }
        nLength = std::min(nLength, static_cast<size_t>(g_nChunk));
    }
    return SystemSend()(fd, pBuf, nLength, nFlags);
}
