// The socket layer's system calls on WinSock 2, whose error codes are the layer's own.
// A bridge: it includes <winsock2.h>, so it sees none of the layer's Windows-style names.
#include "platform/socket_system.h"
#include "platform/win32/winsock_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
SOCKET Native(int fd)
{
    return static_cast<SOCKET>(fd);
}

int Failure()
{
    return -::WSAGetLastError();
}

int Checked(int nResult)
{
    return nResult == SOCKET_ERROR ? Failure() : nResult;
}

int Length(std::size_t nLength)
{
    return static_cast<int>(std::min<std::size_t>(nLength, INT_MAX));
}

// Socket handles are kernel handles, which Windows keeps within 31 bits.
int Adopted(SOCKET hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return Failure();
    u_long nNonBlocking = 1;
    ::ioctlsocket(hSocket, FIONBIO, &nNonBlocking);
    // A socket handle must not leak into the processes that the program starts.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(hSocket), HANDLE_FLAG_INHERIT, 0);
    return static_cast<int>(hSocket);
}

int Socket(int nFamily, int nType)
{
    if (!WinSock::EnsureStarted())
        return -WSASYSNOTREADY;
    return Adopted(::socket(nFamily, nType, 0));
}

int Bind(int fd, const void* pAddress, int nLength)
{
    return Checked(::bind(Native(fd), static_cast<const sockaddr*>(pAddress), nLength));
}

int Listen(int fd, int nBacklog)
{
    return Checked(::listen(Native(fd), nBacklog));
}

int Accept(int fd)
{
    return Adopted(::accept(Native(fd), nullptr, nullptr));
}

int Connect(int fd, const void* pAddress, int nLength)
{
    return Checked(::connect(Native(fd), static_cast<const sockaddr*>(pAddress), nLength));
}

long Send(int fd, const void* pBuf, std::size_t nLength, int nFlags)
{
    return Checked(::send(Native(fd), static_cast<const char*>(pBuf), Length(nLength), nFlags));
}

long Recv(int fd, void* pBuf, std::size_t nLength, int nFlags)
{
    return Checked(::recv(Native(fd), static_cast<char*>(pBuf), Length(nLength), nFlags));
}

long SendTo(int fd, const void* pBuf, std::size_t nLength, int nFlags, const void* pAddress, int nAddressLength)
{
    return Checked(::sendto(Native(fd), static_cast<const char*>(pBuf), Length(nLength), nFlags,
                            static_cast<const sockaddr*>(pAddress), nAddressLength));
}

// WinSock itself fails a datagram larger than the buffer with WSAEMSGSIZE.
long RecvFrom(int fd, void* pBuf, std::size_t nLength, int nFlags, void* pAddress, int* pAddressLength)
{
    return Checked(::recvfrom(Native(fd), static_cast<char*>(pBuf), Length(nLength), nFlags,
                              static_cast<sockaddr*>(pAddress), pAddressLength));
}

int GetSockOpt(int fd, int nLevel, int nName, void* pValue, int* pLength)
{
    return Checked(::getsockopt(Native(fd), nLevel, nName, static_cast<char*>(pValue), pLength));
}

int SetSockOpt(int fd, int nLevel, int nName, const void* pValue, int nLength)
{
    return Checked(::setsockopt(Native(fd), nLevel, nName, static_cast<const char*>(pValue), nLength));
}

int GetSockName(int fd, void* pAddress, int* pLength)
{
    return Checked(::getsockname(Native(fd), static_cast<sockaddr*>(pAddress), pLength));
}

int GetPeerName(int fd, void* pAddress, int* pLength)
{
    return Checked(::getpeername(Native(fd), static_cast<sockaddr*>(pAddress), pLength));
}

int ShutDown(int fd, int nHow)
{
    return Checked(::shutdown(Native(fd), nHow));
}

long PendingBytes(int fd)
{
    u_long nBytes = 0;
    return ::ioctlsocket(Native(fd), FIONREAD, &nBytes) == 0 ? static_cast<long>(nBytes) : Failure();
}

int Close(int fd)
{
    return Checked(::closesocket(Native(fd)));
}

int Resolve(const char* pszHost, int nFamily, void* pAddress, int* pLength)
{
    if (!WinSock::EnsureStarted())
        return -WSASYSNOTREADY;
    addrinfo hints{};
    hints.ai_family = nFamily;
    addrinfo* pResult = nullptr;
    if (::getaddrinfo(pszHost, nullptr, &hints, &pResult) != 0 || !pResult)
        return -WSAHOST_NOT_FOUND;
    const bool bFits = static_cast<int>(pResult->ai_addrlen) <= *pLength;
    if (bFits) {
        std::memcpy(pAddress, pResult->ai_addr, pResult->ai_addrlen);
        *pLength = static_cast<int>(pResult->ai_addrlen);
    }
    ::freeaddrinfo(pResult);
    return bFits ? 0 : -WSAEFAULT;
}

int SelectEvents(int fd, void* hWindow, unsigned nMessage, long lEvents)
{
    return Checked(::WSAAsyncSelect(Native(fd), static_cast<HWND>(hWindow), nMessage, lEvents));
}

const SocketTesting::SystemCalls kWinSockCalls = {
    Socket,     Bind,       Listen,      Accept,      Connect,  Send,         Recv,  SendTo,  RecvFrom,
    GetSockOpt, SetSockOpt, GetSockName, GetPeerName, ShutDown, PendingBytes, Close, Resolve, SelectEvents};
} // namespace

namespace SocketSystem {
const SocketTesting::SystemCalls& Calls()
{
    return kWinSockCalls;
}
} // namespace SocketSystem
