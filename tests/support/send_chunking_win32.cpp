// The send-chunking seam on Windows: the program calls WinSock's send() through its
// import table, so the entry there is swapped for a cutting one while a limit holds.
#include "support/send_chunking.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

using SendFunction = int(WSAAPI*)(SOCKET, const char*, int, int);
// The import table's slot for ws2_32's send, which every call in this program goes through.
extern "C" SendFunction __imp_send;

namespace {
int g_nChunk = 0;
unsigned g_nCalls = 0;
SendFunction g_pSystemSend = nullptr;

int WSAAPI ChunkedSend(SOCKET hSocket, const char* pBuf, int nLength, int nFlags)
{
    if (++g_nCalls % 2 == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return g_pSystemSend(hSocket, pBuf, std::min(nLength, g_nChunk), nFlags);
}

void SetImportSlot(SendFunction pSend)
{
    DWORD dwOldProtection = 0;
    ::VirtualProtect(&__imp_send, sizeof __imp_send, PAGE_READWRITE, &dwOldProtection);
    __imp_send = pSend;
    ::VirtualProtect(&__imp_send, sizeof __imp_send, dwOldProtection, &dwOldProtection);
}
} // namespace

void SendChunking::Limit(int nBytes)
{
    if (!g_pSystemSend)
        g_pSystemSend = __imp_send;
    g_nChunk = nBytes;
    g_nCalls = 0;
    SetImportSlot(nBytes > 0 ? ChunkedSend : g_pSystemSend);
}
