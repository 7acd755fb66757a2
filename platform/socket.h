// CAsyncSocket and CSocket over non-blocking sockets (POSIX, or WinSock 2 on Windows),
// with the WSA-style calls the engine uses. Events arrive one at a time through
// CEventLoop::Current().
#pragma once

#include "platform/event_loop.h"
#include "platform/string.h"
#include "platform/types.h"

#ifdef _WIN32
#include "platform/win32/socket_names.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <optional>
#include <vector>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Event mask bits of AsyncSelect; 63 asks for all six.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = 63;

// Windows Sockets error codes, mapped from errno.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSASYSNOTREADY = 10091;

int WSAGetLastError();
void WSASetLastError(int nError);
int WSAErrorFromErrno(int nErrno);

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};
int WSAStartup(WORD wVersionRequested, WSADATA* pData);
int WSACleanup();

BOOL AfxSocketInit();

// The machine's IPv4 addresses (network byte order) in the order Windows would list
// them for the host's own name: interfaces that are up, loopback left out, in the
// system's order. nullopt when the socket library does not start or the name does
// not resolve.
std::optional<std::vector<std::uint32_t>> LocalHostEntry();

// Seams through which tests make the socket layer fail or behave like a slow network.
namespace SocketTesting {
void FailStartup(bool bFail);
void FailCreate(bool bFail);
// nullopt: read the real interfaces.
void SetHostEntry(std::optional<std::vector<std::uint32_t>> addresses);
void FailHostName(bool bFail);
int StartupBalance();

#ifndef _WIN32
// The system calls under the sockets. The fuzz targets replace them as a whole to play
// every peer from a script, without a network; errors are reported through errno.
struct SystemCalls {
    int (*pSocket)(int nDomain, int nType, int nProtocol);
    int (*pBind)(int fd, const sockaddr* pAddress, socklen_t nLength);
    int (*pConnect)(int fd, const sockaddr* pAddress, socklen_t nLength);
    ssize_t (*pSend)(int fd, const void* pBuf, std::size_t nLength, int nFlags);
    ssize_t (*pRecv)(int fd, void* pBuf, std::size_t nLength, int nFlags);
    ssize_t (*pSendTo)(int fd, const void* pBuf, std::size_t nLength, int nFlags, const sockaddr* pAddress,
                       socklen_t nAddressLength);
    ssize_t (*pRecvFrom)(int fd, void* pBuf, std::size_t nLength, int nFlags, sockaddr* pAddress,
                         socklen_t* pAddressLength);
    int (*pGetSockOpt)(int fd, int nLevel, int nName, void* pValue, socklen_t* pLength);
    int (*pClose)(int fd);
};
// nullptr: the system's own.
void SetSystemCalls(const SystemCalls* pCalls);
#endif
} // namespace SocketTesting

class CAsyncSocket : private CEventSink {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    SOCKET m_hSocket = INVALID_SOCKET;

    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                const char* pszSocketAddress = nullptr);
    BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);
    virtual void Close();

    // For a socket made with port 0 and no address, which Create leaves unbound, so that
    // options such as SO_REUSEADDR can come first.
    BOOL Bind(UINT nSocketPort, const char* pszSocketAddress = nullptr);
    // A listener's OnAccept tells that Accept will hand over a connection, which then
    // reports the listener's events.
    BOOL Listen(int nConnectionBacklog = 5);
    BOOL Accept(CAsyncSocket& rConnectedSocket);
    enum { receives = 0, sends = 1, both = 2 };
    BOOL ShutDown(int nHow = sends);
    BOOL SetSockOpt(int nOptionName, const void* pOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);

    // Starts the attempt; its outcome arrives as OnConnect unless this returns FALSE
    // with an error other than WSAEWOULDBLOCK.
    BOOL Connect(const char* pszHostAddress, UINT nHostPort);
    virtual int Send(const void* pBuf, int nBufLen, int nFlags = 0);
    virtual int Receive(void* pBuf, int nBufLen, int nFlags = 0);
    int SendTo(const void* pBuf, int nBufLen, UINT nHostPort, const char* pszHostAddress, int nFlags = 0);
    // A datagram larger than nBufLen is a failed read (WSAEMSGSIZE).
    int ReceiveFrom(void* pBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags = 0);

    // Local port after Create, such as a listener's on port 0.
    UINT GetLocalPort() const;

    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnClose(int nErrorCode);

private:
    void OnReadable() override;
    void OnWritable() override;
    void UpdateInterest();
    void DeliverConnect();
    void Attach(SOCKET hSocket, bool bStream, long lEvent);

    CEventLoop* m_pLoop = nullptr;
    CEventLoop::WatchId m_watchId = 0;
    long m_lEvent = 0;
    bool m_bStream = false;
    bool m_bListening = false;
    bool m_bConnecting = false;
    bool m_bWaitingForRoom = false;
    bool m_bPeerClosed = false;
    int m_nConnectError = 0;
};

// The class library's blocking flavour; the engine only sends datagrams through it,
// which the non-blocking calls serve as well.
using CSocket = CAsyncSocket;
