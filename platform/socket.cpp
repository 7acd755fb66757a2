#include "platform/socket.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
int g_nLastError = 0;
int g_nStartupBalance = 0;
bool g_bFailStartup = false;
bool g_bFailCreate = false;
bool g_bFailHostName = false;
std::optional<std::vector<std::uint32_t>> g_hostEntry;

const SocketTesting::SystemCalls kSystemCalls = {::socket, ::bind,    ::connect,    ::send, ::recv,
                                                 ::sendto, ::recvfrom, ::getsockopt, ::close};
const SocketTesting::SystemCalls* g_pCalls = &kSystemCalls;

bool FillAddress(const char* pszHost, UINT nPort, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    if (!pszHost || !*pszHost) {
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (::inet_pton(AF_INET, pszHost, &address.sin_addr) == 1)
        return true;
    // A name: resolved while the caller waits, as the class library does.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* pResult = nullptr;
    if (::getaddrinfo(pszHost, nullptr, &hints, &pResult) != 0 || !pResult)
        return false;
    address.sin_addr = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr;
    ::freeaddrinfo(pResult);
    return true;
}

int FailWithErrno()
{
    g_nLastError = WSAErrorFromErrno(errno);
    return SOCKET_ERROR;
}
} // namespace

int WSAGetLastError() { return g_nLastError; }
void WSASetLastError(int nError) { g_nLastError = nError; }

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
    case EADDRINUSE: return WSAEADDRINUSE;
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

int WSAStartup(WORD, WSADATA* pData)
{
    if (g_bFailStartup)
        return WSASYSNOTREADY;
    if (pData) {
        pData->wVersion = 0x0101;
        pData->wHighVersion = 0x0202;
    }
    ++g_nStartupBalance;
    return 0;
}

int WSACleanup()
{
    if (g_nStartupBalance == 0) {
        g_nLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    --g_nStartupBalance;
    return 0;
}

BOOL AfxSocketInit()
{
    return g_bFailStartup ? FALSE : TRUE;
}

namespace {
std::optional<std::vector<std::uint32_t>> LocalHostAddresses(const char* pszHostName)
{
    if (g_bFailHostName || !pszHostName || !*pszHostName)
        return std::nullopt;
    if (g_hostEntry)
        return g_hostEntry;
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
} // namespace

std::optional<std::vector<std::uint32_t>> LocalHostEntry()
{
    WSADATA data{};
    if (WSAStartup(0x0001, &data) != 0)
        return std::nullopt;
    char szHostName[260] = {};
    auto addresses = ::gethostname(szHostName, sizeof szHostName) == 0 ? LocalHostAddresses(szHostName)
                                                                       : std::nullopt;
    WSACleanup();
    return addresses;
}

namespace SocketTesting {
void FailStartup(bool bFail) { g_bFailStartup = bFail; }
void FailCreate(bool bFail) { g_bFailCreate = bFail; }
void SetHostEntry(std::optional<std::vector<std::uint32_t>> addresses) { g_hostEntry = std::move(addresses); }
void FailHostName(bool bFail) { g_bFailHostName = bFail; }
int StartupBalance() { return g_nStartupBalance; }
void SetSystemCalls(const SystemCalls* pCalls) { g_pCalls = pCalls ? pCalls : &kSystemCalls; }
} // namespace SocketTesting

CAsyncSocket::~CAsyncSocket()
{
    CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, const char* pszSocketAddress)
{
    if (g_bFailCreate || m_hSocket != INVALID_SOCKET) {
        g_nLastError = WSAEINVAL;
        return FALSE;
    }
    const int fd = g_pCalls->pSocket(AF_INET, nSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailWithErrno();
        return FALSE;
    }
    // Any address and port 0 is what connect and sendto pick by themselves: one system
    // call less for every request.
    const bool bBind = nSocketPort != 0 || (pszSocketAddress && *pszSocketAddress);
    sockaddr_in local{};
    if (bBind && (!FillAddress(pszSocketAddress, nSocketPort, local) ||
                  g_pCalls->pBind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
        FailWithErrno();
        g_pCalls->pClose(fd);
        return FALSE;
    }
    Attach(fd, nSocketType == SOCK_STREAM, lEvent);
    return TRUE;
}

void CAsyncSocket::Attach(SOCKET hSocket, bool bStream, long lEvent)
{
    m_hSocket = hSocket;
    m_bStream = bStream;
    m_bListening = false;
    m_bConnecting = false;
    m_bWaitingForRoom = false;
    m_bPeerClosed = false;
    m_nConnectError = 0;
    m_pLoop = &CEventLoop::Current();
    m_watchId = m_pLoop->Watch(hSocket, this);
    AsyncSelect(lEvent);
}

BOOL CAsyncSocket::AsyncSelect(long lEvent)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return FALSE;
    }
    m_lEvent = lEvent;
    UpdateInterest();
    return TRUE;
}

void CAsyncSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    m_pLoop->Unwatch(m_watchId);
    g_pCalls->pClose(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_watchId = 0;
    m_lEvent = 0;
}

BOOL CAsyncSocket::Bind(UINT nSocketPort, const char* pszSocketAddress)
{
    sockaddr_in local{};
    if (m_hSocket == INVALID_SOCKET || !FillAddress(pszSocketAddress, nSocketPort, local)) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return FALSE;
    }
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (m_hSocket == INVALID_SOCKET || ::listen(m_hSocket, nConnectionBacklog) != 0) {
        if (m_hSocket == INVALID_SOCKET)
            errno = ENOTSOCK;
        FailWithErrno();
        return FALSE;
    }
    m_bListening = true;
    UpdateInterest();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET) {
        g_nLastError = WSAEINVAL;
        return FALSE;
    }
    const int fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        FailWithErrno();
        return FALSE;
    }
    rConnectedSocket.Attach(fd, true, m_lEvent);
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int nHow)
{
    if (m_hSocket == INVALID_SOCKET || ::shutdown(m_hSocket, nHow) != 0) {
        if (m_hSocket == INVALID_SOCKET)
            errno = ENOTSOCK;
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* pOptionValue, int nOptionLen, int nLevel)
{
    if (m_hSocket == INVALID_SOCKET ||
        ::setsockopt(m_hSocket, nLevel, nOptionName, pOptionValue, static_cast<socklen_t>(nOptionLen)) != 0) {
        if (m_hSocket == INVALID_SOCKET)
            errno = ENOTSOCK;
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(const char* pszHostAddress, UINT nHostPort)
{
    sockaddr_in remote{};
    if (m_hSocket == INVALID_SOCKET || !FillAddress(pszHostAddress, nHostPort, remote)) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return FALSE;
    }
    const int nResult = g_pCalls->pConnect(m_hSocket, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    // The outcome is always reported later through OnConnect, refused or not, as on Windows.
    m_nConnectError = nResult == 0 || errno == EINPROGRESS ? 0 : WSAErrorFromErrno(errno);
    m_bConnecting = true;
    UpdateInterest();
    g_nLastError = WSAEWOULDBLOCK;
    return FALSE;
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    const ssize_t nSent = g_pCalls->pSend(m_hSocket, pBuf, static_cast<std::size_t>(nBufLen), nFlags | MSG_NOSIGNAL);
    if (nSent < 0) {
        if (errno == EAGAIN) {
            m_bWaitingForRoom = true;
            UpdateInterest();
        }
        return FailWithErrno();
    }
    return static_cast<int>(nSent);
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen, int nFlags)
{
    CString ignoredAddress;
    UINT nIgnoredPort = 0;
    if (m_bStream) {
        if (m_hSocket == INVALID_SOCKET) {
            g_nLastError = WSAENOTSOCK;
            return SOCKET_ERROR;
        }
        const ssize_t nRead = g_pCalls->pRecv(m_hSocket, pBuf, static_cast<std::size_t>(nBufLen), nFlags);
        return nRead < 0 ? FailWithErrno() : static_cast<int>(nRead);
    }
    return ReceiveFrom(pBuf, nBufLen, ignoredAddress, nIgnoredPort, nFlags);
}

int CAsyncSocket::SendTo(const void* pBuf, int nBufLen, UINT nHostPort, const char* pszHostAddress, int nFlags)
{
    sockaddr_in remote{};
    if (m_hSocket == INVALID_SOCKET || !FillAddress(pszHostAddress, nHostPort, remote)) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return SOCKET_ERROR;
    }
    const ssize_t nSent = g_pCalls->pSendTo(m_hSocket, pBuf, static_cast<std::size_t>(nBufLen), nFlags | MSG_NOSIGNAL,
                                   reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    return nSent < 0 ? FailWithErrno() : static_cast<int>(nSent);
}

int CAsyncSocket::ReceiveFrom(void* pBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    sockaddr_in remote{};
    socklen_t nRemoteLength = sizeof remote;
    const ssize_t nRead = g_pCalls->pRecvFrom(m_hSocket, pBuf, static_cast<std::size_t>(nBufLen), nFlags | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&remote), &nRemoteLength);
    if (nRead < 0)
        return FailWithErrno();
    if (nRead > nBufLen) {
        g_nLastError = WSAEMSGSIZE;
        return SOCKET_ERROR;
    }
    char szAddress[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &remote.sin_addr, szAddress, sizeof szAddress);
    rSocketAddress = szAddress;
    rSocketPort = ntohs(remote.sin_port);
    return static_cast<int>(nRead);
}

UINT CAsyncSocket::GetLocalPort() const
{
    sockaddr_in local{};
    socklen_t nLength = sizeof local;
    if (m_hSocket == INVALID_SOCKET || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &nLength) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

void CAsyncSocket::UpdateInterest()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    bool bRead = false;
    bool bWrite = false;
    if (m_bConnecting) {
        bWrite = (m_lEvent & FD_CONNECT) != 0;
    } else if (!m_bPeerClosed) {
        bRead = (m_lEvent & (m_bListening ? FD_ACCEPT : FD_READ | FD_CLOSE)) != 0;
        bWrite = m_bWaitingForRoom && (m_lEvent & FD_WRITE) != 0;
    }
    m_pLoop->SetInterest(m_watchId, bRead, bWrite);
}

void CAsyncSocket::DeliverConnect()
{
    int nError = m_nConnectError;
    if (nError == 0) {
        int nSoError = 0;
        socklen_t nLength = sizeof nSoError;
        g_pCalls->pGetSockOpt(m_hSocket, SOL_SOCKET, SO_ERROR, &nSoError, &nLength);
        nError = WSAErrorFromErrno(nSoError);
    }
    m_bConnecting = false;
    // A failed attempt leaves a socket that reports nothing more.
    m_bPeerClosed = nError != 0;
    UpdateInterest();
    OnConnect(nError);
}

void CAsyncSocket::OnReadable()
{
    if (m_bListening) {
        if (m_lEvent & FD_ACCEPT)
            OnAccept(0);
        return;
    }
    if (!m_bStream) {
        if (m_lEvent & FD_READ)
            OnReceive(0);
        return;
    }
    char byte = 0;
    const ssize_t nPeek = g_pCalls->pRecv(m_hSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (nPeek > 0) {
        if (m_lEvent & FD_READ)
            OnReceive(0);
        return;
    }
    if (nPeek < 0 && errno == EAGAIN)
        return;
    // The peer closed (or reset) the connection: reported once, after all data was read.
    const int nError = nPeek == 0 ? 0 : WSAErrorFromErrno(errno);
    m_bPeerClosed = true;
    UpdateInterest();
    if (m_lEvent & FD_CLOSE)
        OnClose(nError);
}

void CAsyncSocket::OnWritable()
{
    if (m_bConnecting) {
        DeliverConnect();
        return;
    }
    m_bWaitingForRoom = false;
    UpdateInterest();
    OnSend(0);
}
