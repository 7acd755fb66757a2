// CAsyncSocket on WinSock 2: events come as WSAAsyncSelect messages through the
// loop, which names the WinSock event it delivers. The calls themselves go through
// the WinSock bridge, as <winsock2.h> cannot be included beside our own names.
#include "platform/socket.h"

#include "platform/win32/winsock_api.h"

#include <cstring>

namespace {
int g_nLastError = 0;
int g_nStartupBalance = 0;
bool g_bFailStartup = false;
bool g_bFailCreate = false;
bool g_bFailHostName = false;
std::optional<std::vector<std::uint32_t>> g_hostEntry;

WinSock::Handle Native(SOCKET hSocket)
{
    return hSocket == INVALID_SOCKET ? WinSock::kInvalidHandle : static_cast<WinSock::Handle>(hSocket);
}

std::optional<std::uint32_t> AddressOf(const char* pszHost)
{
    if (!pszHost || !*pszHost)
        return INADDR_ANY;
    return WinSock::ResolveAddress(pszHost);
}

int FailWithLastError()
{
    g_nLastError = WinSock::LastError();
    return SOCKET_ERROR;
}

CPollEventLoop& WindowsLoop(CEventLoop* pLoop)
{
    // On Windows every loop is the message-queue loop.
    return static_cast<CPollEventLoop&>(*pLoop);
}
} // namespace

int WSAGetLastError() { return g_nLastError; }
void WSASetLastError(int nError) { g_nLastError = nError; }

int WSAStartup(WORD, WSADATA* pData)
{
    if (g_bFailStartup || !WinSock::EnsureStarted())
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
    return !g_bFailStartup && WinSock::EnsureStarted() ? TRUE : FALSE;
}

std::optional<std::vector<std::uint32_t>> LocalHostEntry()
{
    WSADATA data{};
    if (WSAStartup(0x0001, &data) != 0)
        return std::nullopt;
    char szHostName[260] = {};
    std::optional<std::vector<std::uint32_t>> addresses;
    if (!g_bFailHostName && WinSock::HostName(szHostName, sizeof szHostName) && *szHostName)
        addresses = g_hostEntry ? *g_hostEntry : WinSock::AdapterAddresses();
    WSACleanup();
    return addresses;
}

int inet_pton(int nFamily, const char* pszText, void* pAddress)
{
    if (nFamily != AF_INET)
        return -1;
    const auto nAddress = WinSock::ParseAddress(pszText);
    if (!nAddress)
        return 0;
    std::memcpy(pAddress, &*nAddress, sizeof *nAddress);
    return 1;
}

std::uint32_t inet_addr(const char* pszText)
{
    return WinSock::ParseAddress(pszText).value_or(INADDR_NONE);
}

namespace SocketTesting {
void FailStartup(bool bFail) { g_bFailStartup = bFail; }
void FailCreate(bool bFail) { g_bFailCreate = bFail; }
void SetHostEntry(std::optional<std::vector<std::uint32_t>> addresses) { g_hostEntry = std::move(addresses); }
void FailHostName(bool bFail) { g_bFailHostName = bFail; }
int StartupBalance() { return g_nStartupBalance; }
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
    const WinSock::Handle hSocket = WinSock::Open(nSocketType);
    if (hSocket == WinSock::kInvalidHandle) {
        FailWithLastError();
        return FALSE;
    }
    // Any address and port 0 is what connect and sendto pick by themselves.
    const bool bBind = nSocketPort != 0 || (pszSocketAddress && *pszSocketAddress);
    if (bBind) {
        const auto nAddress = AddressOf(pszSocketAddress);
        if (!nAddress || !WinSock::Bind(hSocket, *nAddress, static_cast<std::uint16_t>(nSocketPort))) {
            g_nLastError = nAddress ? WinSock::LastError() : WSAHOST_NOT_FOUND;
            WinSock::Close(hSocket);
            return FALSE;
        }
    }
    // Socket handles are kernel handles, which Windows keeps within 32 bits.
    Attach(static_cast<SOCKET>(hSocket), nSocketType == SOCK_STREAM, lEvent);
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
    WinSock::Close(Native(m_hSocket));
    m_hSocket = INVALID_SOCKET;
    m_watchId = 0;
    m_lEvent = 0;
}

BOOL CAsyncSocket::Bind(UINT nSocketPort, const char* pszSocketAddress)
{
    const auto nAddress = m_hSocket == INVALID_SOCKET ? std::nullopt : AddressOf(pszSocketAddress);
    if (!nAddress) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return FALSE;
    }
    if (!WinSock::Bind(Native(m_hSocket), *nAddress, static_cast<std::uint16_t>(nSocketPort))) {
        FailWithLastError();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return FALSE;
    }
    if (!WinSock::Listen(Native(m_hSocket), nConnectionBacklog)) {
        FailWithLastError();
        return FALSE;
    }
    m_bListening = true;
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET) {
        g_nLastError = WSAEINVAL;
        return FALSE;
    }
    const WinSock::Handle hSocket = WinSock::Accept(Native(m_hSocket));
    if (hSocket == WinSock::kInvalidHandle) {
        FailWithLastError();
        return FALSE;
    }
    rConnectedSocket.Attach(static_cast<SOCKET>(hSocket), true, m_lEvent);
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int nHow)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return FALSE;
    }
    if (!WinSock::ShutDown(Native(m_hSocket), nHow)) {
        FailWithLastError();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* pOptionValue, int nOptionLen, int nLevel)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return FALSE;
    }
    if (!WinSock::SetOption(Native(m_hSocket), nLevel, nOptionName, pOptionValue, nOptionLen)) {
        FailWithLastError();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(const char* pszHostAddress, UINT nHostPort)
{
    const auto nAddress = m_hSocket == INVALID_SOCKET ? std::nullopt : AddressOf(pszHostAddress);
    if (!nAddress) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return FALSE;
    }
    m_bConnecting = true;
    // The outcome is always reported later through OnConnect, refused at once or not.
    const int nError = WinSock::Connect(Native(m_hSocket), *nAddress, static_cast<std::uint16_t>(nHostPort));
    if (nError != 0)
        WindowsLoop(m_pLoop).PostSocketEvent(m_watchId, FD_CONNECT, nError);
    g_nLastError = WSAEWOULDBLOCK;
    return FALSE;
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    const int nSent = WinSock::Send(Native(m_hSocket), pBuf, nBufLen, nFlags);
    if (nSent < 0) {
        FailWithLastError();
        if (g_nLastError == WSAEWOULDBLOCK) {
            m_bWaitingForRoom = true;
            // Selecting again has WinSock post FD_WRITE as soon as there is room, even
            // when the would-block did not come from its own buffers (a test's seam).
            WindowsLoop(m_pLoop).Reselect(m_watchId);
        }
        return SOCKET_ERROR;
    }
    return nSent;
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen, int nFlags)
{
    if (!m_bStream) {
        CString ignoredAddress;
        UINT nIgnoredPort = 0;
        return ReceiveFrom(pBuf, nBufLen, ignoredAddress, nIgnoredPort, nFlags);
    }
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    const int nRead = WinSock::Receive(Native(m_hSocket), pBuf, nBufLen, nFlags);
    return nRead < 0 ? FailWithLastError() : nRead;
}

int CAsyncSocket::SendTo(const void* pBuf, int nBufLen, UINT nHostPort, const char* pszHostAddress, int nFlags)
{
    const auto nAddress = m_hSocket == INVALID_SOCKET ? std::nullopt : AddressOf(pszHostAddress);
    if (!nAddress) {
        g_nLastError = m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAHOST_NOT_FOUND;
        return SOCKET_ERROR;
    }
    const int nSent = WinSock::SendTo(Native(m_hSocket), pBuf, nBufLen, nFlags, *nAddress,
                                      static_cast<std::uint16_t>(nHostPort));
    return nSent < 0 ? FailWithLastError() : nSent;
}

int CAsyncSocket::ReceiveFrom(void* pBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET) {
        g_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    std::uint32_t nAddress = 0;
    std::uint16_t nPort = 0;
    // WinSock itself fails a datagram larger than the buffer with WSAEMSGSIZE.
    const int nRead = WinSock::ReceiveFrom(Native(m_hSocket), pBuf, nBufLen, nFlags, nAddress, nPort);
    if (nRead < 0)
        return FailWithLastError();
    rSocketAddress = WinSock::FormatAddress(nAddress);
    rSocketPort = nPort;
    return nRead;
}

UINT CAsyncSocket::GetLocalPort() const
{
    return m_hSocket == INVALID_SOCKET ? 0 : WinSock::LocalPort(Native(m_hSocket));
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
    // WinSock reports each event once, when it happens; which ones still matter is
    // decided at delivery, so the selection only changes with the event mask.
    m_pLoop->SetInterest(m_watchId, (m_lEvent & (FD_READ | FD_CLOSE | FD_ACCEPT)) != 0,
                         (m_lEvent & (FD_WRITE | FD_CONNECT)) != 0);
}

void CAsyncSocket::DeliverConnect()
{
    m_bConnecting = false;
    // A failed attempt leaves a socket that reports nothing more.
    m_bPeerClosed = m_nConnectError != 0;
    if (m_lEvent & FD_CONNECT)
        OnConnect(m_nConnectError);
}

void CAsyncSocket::OnReadable()
{
    const long lEvent = CPollEventLoop::DeliveredEvent();
    const int nError = CPollEventLoop::DeliveredError();
    if (lEvent == FD_ACCEPT) {
        if (m_lEvent & FD_ACCEPT)
            OnAccept(nError);
        return;
    }
    if (lEvent == FD_OOB)
        return;
    if (lEvent == FD_READ) {
        // A repeat of an event already handled finds nothing to read.
        if (!m_bPeerClosed && WinSock::PendingBytes(Native(m_hSocket)) > 0 && (m_lEvent & FD_READ))
            OnReceive(nError);
        return;
    }
    if (!m_bStream || m_bPeerClosed)
        return;
    // The peer closed or reset the connection: reported once, after what it sent before was read.
    m_bPeerClosed = true;
    const CEventLoop::WatchId watchId = m_watchId;
    for (unsigned long nPending = WinSock::PendingBytes(Native(m_hSocket)); nPending > 0 && (m_lEvent & FD_READ);) {
        OnReceive(0);
        if (m_watchId != watchId)
            return;
        const unsigned long nLeft = WinSock::PendingBytes(Native(m_hSocket));
        if (nLeft >= nPending)
            break;
        nPending = nLeft;
    }
    if (m_lEvent & FD_CLOSE)
        OnClose(nError);
}

void CAsyncSocket::OnWritable()
{
    const int nError = CPollEventLoop::DeliveredError();
    if (CPollEventLoop::DeliveredEvent() == FD_CONNECT) {
        if (!m_bConnecting)
            return;
        m_nConnectError = nError;
        DeliverConnect();
        return;
    }
    // WinSock also reports room to send once a connection is made; only a would-block waits for it.
    if (!m_bWaitingForRoom || m_bPeerClosed)
        return;
    m_bWaitingForRoom = false;
    if (m_lEvent & FD_WRITE)
        OnSend(nError);
}
