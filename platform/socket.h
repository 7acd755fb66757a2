// CAsyncSocket and CSocket over non-blocking sockets, with the WSA-style calls the engine
// uses. The system's calls come from a table (socket_calls.h): POSIX, or WinSock 2 on
// Windows. Events arrive one at a time through CEventLoop::Current().
#pragma once

#include "platform/event_loop.h"
#include "platform/one_shot_timer.h"
#include "platform/socket_address.h"
#include "platform/socket_calls.h"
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

// Windows Sockets error codes: WinSock's own, and on POSIX mapped from errno.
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
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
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
#ifndef _WIN32
int WSAErrorFromErrno(int nErrno);
#endif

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

// Knobs through which tests make the socket library fail or name the host's addresses;
// the system calls themselves are replaced through SetSystemCalls (socket_calls.h).
namespace SocketTesting {
void FailStartup(bool bFail);
void FailCreate(bool bFail);
// nullopt: read the real interfaces.
void SetHostEntry(std::optional<std::vector<std::uint32_t>> addresses);
void FailHostName(bool bFail);
int StartupBalance();
} // namespace SocketTesting

class CAsyncSocket : private CEventSink {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    SOCKET m_hSocket = INVALID_SOCKET;

    // IPv4, or IPv6 when pszSocketAddress is an IPv6 address.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                const char* pszSocketAddress = nullptr);
    // Of the address's family; bound to it unless it is the any address with port 0.
    BOOL Create(const CSocketAddress& localAddress, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS);
    BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);
    virtual void Close();

    // For a socket made with port 0 and no address, which Create leaves unbound, so that
    // options such as SO_REUSEADDR can come first.
    BOOL Bind(UINT nSocketPort, const char* pszSocketAddress = nullptr);
    BOOL Bind(const CSocketAddress& localAddress);
    // A listener's OnAccept tells that Accept will hand over a connection, which then
    // reports the listener's events.
    BOOL Listen(int nConnectionBacklog = 5);
    BOOL Accept(CAsyncSocket& rConnectedSocket);
    enum { receives = 0, sends = 1, both = 2 };
    BOOL ShutDown(int nHow = sends);
    BOOL SetSockOpt(int nOptionName, const void* pOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);
    BOOL GetSockOpt(int nOptionName, void* pOptionValue, int* pOptionLen, int nLevel = SOL_SOCKET);
    // The interface multicast datagrams leave from: the local IPv4 address, or for IPv6
    // the address's scope (its interface's number).
    BOOL SetMulticastInterface(const CSocketAddress& localAddress);

    // Starts the attempt; its outcome arrives as OnConnect unless this returns FALSE
    // with an error other than WSAEWOULDBLOCK.
    BOOL Connect(const char* pszHostAddress, UINT nHostPort);
    BOOL Connect(const CSocketAddress& remoteAddress);
    // The attempt under way has already succeeded (a host on this machine or across a
    // virtual link answers within the call): true, and no OnConnect follows, so the
    // caller may send at once. False while it goes on or when it failed: OnConnect says.
    BOOL ConnectedAlready();
    virtual int Send(const void* pBuf, int nBufLen, int nFlags = 0);
    virtual int Receive(void* pBuf, int nBufLen, int nFlags = 0);
    // To one host or to a multicast group alike.
    int SendTo(const void* pBuf, int nBufLen, UINT nHostPort, const char* pszHostAddress, int nFlags = 0);
    int SendTo(const void* pBuf, int nBufLen, const CSocketAddress& remoteAddress, int nFlags = 0);
    // A datagram larger than nBufLen is a failed read (WSAEMSGSIZE).
    int ReceiveFrom(void* pBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags = 0);
    int ReceiveFrom(void* pBuf, int nBufLen, CSocketAddress& rSocketAddress, int nFlags = 0);

    // Local port after Create, such as a listener's on port 0.
    UINT GetLocalPort() const;
    BOOL GetSockName(CSocketAddress& rSocketAddress) const;
    // The address and port of the other end of a connection.
    BOOL GetPeerName(CSocketAddress& rSocketAddress) const;

    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnClose(int nErrorCode);

private:
    void OnSocketEvent(SocketEvent event, int nError) override;
    void OnReadable();
    void OnRead(int nError);
    void OnRoomToSend(int nError);
    void OnPeerClosed(int nError);
    // The attempt is over, made (0) or failed: the socket reports what a connection does.
    void EndConnecting(int nError);
    void DeliverConnect(int nError);
    int ConnectErrorOfSystem() const;
    void UpdateInterest();
    void Attach(SOCKET hSocket, bool bStream, long lEvent);
    // This end's name or the peer's, by the system call given.
    BOOL NameOf(int (*pCall)(int fd, void* pAddress, int* pLength), CSocketAddress& rSocketAddress) const;

    CEventLoop* m_pLoop = nullptr;
    CEventLoop::WatchId m_watchId = 0;
    long m_lEvent = 0;
    bool m_bStream = false;
    bool m_bListening = false;
    bool m_bConnecting = false;
    bool m_bWaitingForRoom = false;
    bool m_bPeerClosed = false;
    int m_nConnectError = 0;
    // A connect the system refused at once is still reported later, as on Windows.
    COneShotTimer m_connectRefusal{[this] {
        if (m_bConnecting)
            DeliverConnect(m_nConnectError);
    }};
};

// The class library's blocking flavour; the engine only sends datagrams through it,
// which the non-blocking calls serve as well.
using CSocket = CAsyncSocket;
