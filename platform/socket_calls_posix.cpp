// The socket layer's system calls on POSIX, with errno turned into WSA codes.
#include "platform/socket.h"
#include "platform/socket_system.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace {
long Result(long nResult)
{
    return nResult < 0 ? -WSAErrorFromErrno(errno) : nResult;
}

int Result(int nResult)
{
    return nResult < 0 ? -WSAErrorFromErrno(errno) : nResult;
}

const sockaddr* Address(const void* pAddress)
{
    return static_cast<const sockaddr*>(pAddress);
}

int Socket(int nFamily, int nType)
{
    return Result(::socket(nFamily, nType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

int Bind(int fd, const void* pAddress, int nLength)
{
    return Result(::bind(fd, Address(pAddress), static_cast<socklen_t>(nLength)));
}

int Listen(int fd, int nBacklog)
{
    return Result(::listen(fd, nBacklog));
}

int Accept(int fd)
{
    return Result(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

int Connect(int fd, const void* pAddress, int nLength)
{
    return Result(::connect(fd, Address(pAddress), static_cast<socklen_t>(nLength)));
}

long Send(int fd, const void* pBuf, std::size_t nLength, int nFlags)
{
    return Result(::send(fd, pBuf, nLength, nFlags | MSG_NOSIGNAL));
}

long Recv(int fd, void* pBuf, std::size_t nLength, int nFlags)
{
    return Result(::recv(fd, pBuf, nLength, nFlags));
}

long SendTo(int fd, const void* pBuf, std::size_t nLength, int nFlags, const void* pAddress, int nAddressLength)
{
    return Result(
        ::sendto(fd, pBuf, nLength, nFlags | MSG_NOSIGNAL, Address(pAddress), static_cast<socklen_t>(nAddressLength)));
}

long RecvFrom(int fd, void* pBuf, std::size_t nLength, int nFlags, void* pAddress, int* pAddressLength)
{
    socklen_t nAddressLength = static_cast<socklen_t>(*pAddressLength);
    // With MSG_TRUNC the datagram's whole length comes back, so a cut one shows as such.
    const ssize_t nRead = ::recvfrom(fd, pBuf, nLength, nFlags | MSG_TRUNC, static_cast<sockaddr*>(pAddress),
                                     &nAddressLength);
    if (nRead < 0)
        return -WSAErrorFromErrno(errno);
    *pAddressLength = static_cast<int>(nAddressLength);
    return static_cast<std::size_t>(nRead) > nLength ? -WSAEMSGSIZE : nRead;
}

int GetSockOpt(int fd, int nLevel, int nName, void* pValue, int* pLength)
{
    socklen_t nLength = static_cast<socklen_t>(*pLength);
    if (::getsockopt(fd, nLevel, nName, pValue, &nLength) != 0)
        return -WSAErrorFromErrno(errno);
    *pLength = static_cast<int>(nLength);
    if (nLevel == SOL_SOCKET && nName == SO_ERROR && nLength == sizeof(int)) {
        int nError = 0;
        std::memcpy(&nError, pValue, sizeof nError);
        nError = WSAErrorFromErrno(nError);
        std::memcpy(pValue, &nError, sizeof nError);
    }
    return 0;
}

int SetSockOpt(int fd, int nLevel, int nName, const void* pValue, int nLength)
{
    return Result(::setsockopt(fd, nLevel, nName, pValue, static_cast<socklen_t>(nLength)));
}

int GetSockName(int fd, void* pAddress, int* pLength)
{
    socklen_t nLength = static_cast<socklen_t>(*pLength);
    if (::getsockname(fd, static_cast<sockaddr*>(pAddress), &nLength) != 0)
        return -WSAErrorFromErrno(errno);
    *pLength = static_cast<int>(nLength);
    return 0;
}

int GetPeerName(int fd, void* pAddress, int* pLength)
{
    socklen_t nLength = static_cast<socklen_t>(*pLength);
    if (::getpeername(fd, static_cast<sockaddr*>(pAddress), &nLength) != 0)
        return -WSAErrorFromErrno(errno);
    *pLength = static_cast<int>(nLength);
    return 0;
}

int ShutDown(int fd, int nHow)
{
    return Result(::shutdown(fd, nHow));
}

long PendingBytes(int fd)
{
    int nBytes = 0;
    return ::ioctl(fd, FIONREAD, &nBytes) == 0 ? nBytes : -WSAErrorFromErrno(errno);
}

int Close(int fd)
{
    return Result(::close(fd));
}

int Resolve(const char* pszHost, int nFamily, void* pAddress, int* pLength)
{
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

const SocketTesting::SystemCalls kPosixCalls = {
    Socket,     Bind,       Listen,      Accept,      Connect,  Send,         Recv,  SendTo,  RecvFrom,
    GetSockOpt, SetSockOpt, GetSockName, GetPeerName, ShutDown, PendingBytes, Close, Resolve, nullptr};
} // namespace

namespace SocketSystem {
const SocketTesting::SystemCalls& Calls()
{
    return kPosixCalls;
}

bool Start()
{
    return true;
}

bool HostName(char* pszBuffer, int nLength)
{
    return ::gethostname(pszBuffer, static_cast<std::size_t>(nLength)) == 0;
}

std::vector<std::uint32_t> InterfaceAddresses()
{
    std::vector<std::uint32_t> addresses;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return addresses;
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        addresses.push_back(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
    }
    ::freeifaddrs(pList);
    return addresses;
}
} // namespace SocketSystem

int WSAErrorFromErrno(int nErrno)
{
    switch (nErrno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEINPROGRESS;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}
