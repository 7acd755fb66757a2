// The system calls under CAsyncSocket as a table: one per system (socket_calls_posix.cpp,
// win32/socket_calls_winsock.cpp), and the socket layer's only test seam. A test replaces
// the table as a whole, or a copy of the system's own with an entry changed. Plain types
// only, so that the WinSock bridge, which includes <winsock2.h>, fills the same struct.
#pragma once

#include <cstddef>

namespace SocketTesting {
// Each call returns its result (a socket, a count, 0) or, when it fails, the WSA error code
// negated. Addresses are the system's own sockaddr forms, of the length given.
struct SystemCalls {
    // A non-blocking socket that processes the program starts do not inherit.
    int (*pSocket)(int nFamily, int nType);
    int (*pBind)(int fd, const void* pAddress, int nLength);
    int (*pListen)(int fd, int nBacklog);
    // The connection, as a non-blocking socket of its own.
    int (*pAccept)(int fd);
    // -WSAEWOULDBLOCK while the attempt goes on.
    int (*pConnect)(int fd, const void* pAddress, int nLength);
    // Flags are MSG_PEEK or MSG_OOB; a peer that has gone never raises a signal.
    long (*pSend)(int fd, const void* pBuf, std::size_t nLength, int nFlags);
    long (*pRecv)(int fd, void* pBuf, std::size_t nLength, int nFlags);
    long (*pSendTo)(int fd, const void* pBuf, std::size_t nLength, int nFlags, const void* pAddress,
                    int nAddressLength);
    // A datagram larger than nLength fails with WSAEMSGSIZE.
    long (*pRecvFrom)(int fd, void* pBuf, std::size_t nLength, int nFlags, void* pAddress, int* pAddressLength);
    // SO_ERROR reads as a WSA code.
    int (*pGetSockOpt)(int fd, int nLevel, int nName, void* pValue, int* pLength);
    int (*pSetSockOpt)(int fd, int nLevel, int nName, const void* pValue, int nLength);
    int (*pGetSockName)(int fd, void* pAddress, int* pLength);
    int (*pGetPeerName)(int fd, void* pAddress, int* pLength);
    int (*pShutDown)(int fd, int nHow);
    // Bytes waiting to be read.
    long (*pPendingBytes)(int fd);
    int (*pClose)(int fd);
    // A host name's first address of the family, as a sockaddr into pAddress, which holds *pLength bytes.
    int (*pResolve)(const char* pszHost, int nFamily, void* pAddress, int* pLength);
    // WinSock's asynchronous selection: the events lEvents (FD_READ...) are posted to the
    // window hWindow as message nMessage. Null where the loop polls instead.
    int (*pSelectEvents)(int fd, void* hWindow, unsigned nMessage, long lEvents);
};

// The table in use, and the system's own.
const SystemCalls& CurrentSystemCalls();
const SystemCalls& SystemsOwnCalls();
// nullptr: the system's own.
void SetSystemCalls(const SystemCalls* pCalls);
} // namespace SocketTesting
