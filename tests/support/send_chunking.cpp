#include "tests/support/send_chunking.h"

#include "platform/socket.h"

#include <algorithm>

namespace {
int g_nChunk = 0;
unsigned g_nCalls = 0;
SocketTesting::SystemCalls g_chunkingCalls{};

long ChunkedSend(int fd, const void* pBuf, std::size_t nLength, int nFlags)
{
    if (++g_nCalls % 2 == 0)
        return -WSAEWOULDBLOCK;
    return SocketTesting::SystemsOwnCalls().pSend(fd, pBuf, std::min(nLength, static_cast<std::size_t>(g_nChunk)),
                                                  nFlags);
}
} // namespace

void SendChunking::Limit(int nBytes)
{
    g_nChunk = nBytes;
    g_nCalls = 0;
    if (nBytes <= 0) {
        SocketTesting::SetSystemCalls(nullptr);
        return;
    }
    g_chunkingCalls = SocketTesting::SystemsOwnCalls();
    g_chunkingCalls.pSend = ChunkedSend;
    SocketTesting::SetSystemCalls(&g_chunkingCalls);
}
