#include "platform/socket.h"

#include "platform/socket_system.h"

#include <cstring>

namespace {
int g_nLastError = 0;
int g_nStartupBalance = 0;
bool g_bFailStartup = false;
bool g_bFailCreate = false;
bool g_bFailHostName = false;
std::optional<std::vector<std::uint32_t>> g_hostEntry;
const SocketTesting::SystemCalls* g_pCalls = nullptr;

const SocketTesting::SystemCalls& Calls()
{
    return g_pCalls ? *g_pCalls : SocketSystem::Calls();
}

// A call's result, its failure kept for WSAGetLastError.
long Checked(long nResult)
{
    if (nResult >= 0)
        return nResult;
    g_nLastError = static_cast<int>(-nResult);
    return SOCKET_ERROR;
}

int Checked(int nResult)
{
    return static_cast<int>(Checked(static_cast<long>(nResult)));
}

BOOL Failed(int nError)
{
    g_nLastError = nError;
    return FALSE;
}

int FailedCall(int nError)
{
    g_nLastError = nError;
    return SOCKET_ERROR;
}

// An address in text, or a host name resolved while the caller waits, as the class
// library does; no text at all is IPv4's any address.
std::optional<CSocketAddress> AddressOf(const char* pszHost, UINT nPort)
{
    if (!pszHost || !*pszHost)
        return CSocketAddress::Any(AF_INET, nPort);
    if (auto address = CSocketAddress::Parse(pszHost, nPort))
        return address;
    sockaddr_storage storage{};
    int nLength = sizeof storage;
    if (Calls().pResolve(pszHost, AF_INET, &storage, &nLength) != 0)
        return std::nullopt;
    auto address = CSocketAddress::FromSockaddr(&storage, nLength);
    if (address)
        address->SetPort(nPort);
    return address;
}

long Length(int nBufLen)
{
    return nBufLen < 0 ? 0 : nBufLen;
}
} // namespace

int WSAGetLastError() { return g_nLastError; }
void WSASetLastError(int nError) { g_nLastError = nError; }

int WSAStartup(WORD, WSADATA* pData)
{
    if (g_bFailStartup || !SocketSystem::Start())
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
    return !g_bFailStartup && SocketSystem::Start() ? TRUE : FALSE;
}

std::optional<std::vector<std::uint32_t>> LocalHostEntry()
{
    WSADATA data{};
    if (WSAStartup(0x0001, &data) != 0)
        return std::nullopt;
    char szHostName[260] = {};
    std::optional<std::vector<std::uint32_t>> addresses;
    if (!g_bFailHostName && SocketSystem::HostName(szHostName, sizeof szHostName) && *szHostName)
        addresses = g_hostEntry ? *g_hostEntry : SocketSystem::InterfaceAddresses();
    WSACleanup();
    return addresses;
}

namespace SocketTesting {
void FailStartup(bool bFail) { g_bFailStartup = bFail; }
void FailCreate(bool bFail) { g_bFailCreate = bFail; }
void SetHostEntry(std::optional<std::vector<std::uint32_t>> addresses) { g_hostEntry = std::move(addresses); }
void FailHostName(bool bFail) { g_bFailHostName = bFail; }
int StartupBalance() { return g_nStartupBalance; }
const SystemCalls& CurrentSystemCalls() { return Calls(); }
const SystemCalls& SystemsOwnCalls() { return SocketSystem::Calls(); }
void SetSystemCalls(const SystemCalls* pCalls) { g_pCalls = pCalls; }
} // namespace SocketTesting

CAsyncSocket::~CAsyncSocket()
{
    CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, const char* pszSocketAddress)
{
    const auto local = AddressOf(pszSocketAddress, nSocketPort);
    if (!local)
        return Failed(WSAHOST_NOT_FOUND);
    return Create(*local, nSocketType, lEvent);
}

BOOL CAsyncSocket::Create(const CSocketAddress& localAddress, int nSocketType, long lEvent)
{
    if (g_bFailCreate || m_hSocket != INVALID_SOCKET)
        return Failed(WSAEINVAL);
    const int fd = Checked(Calls().pSocket(localAddress.GetFamily(), nSocketType));
    if (fd < 0)
        return FALSE;
    // Any address and port 0 is what connect and sendto pick by themselves: one system
    // call less for every request.
    if (!localAddress.IsAny() || localAddress.GetPort() != 0) {
        sockaddr_storage storage{};
        const int nLength = localAddress.ToSockaddr(storage);
        if (Checked(Calls().pBind(fd, &storage, nLength)) != 0) {
            Calls().pClose(fd);
            return FALSE;
        }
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
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    m_lEvent = lEvent;
    UpdateInterest();
    return TRUE;
}

void CAsyncSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    m_connectRefusal.Cancel();
    m_pLoop->Unwatch(m_watchId);
    Calls().pClose(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_watchId = 0;
    m_lEvent = 0;
}

BOOL CAsyncSocket::Bind(UINT nSocketPort, const char* pszSocketAddress)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    const auto local = AddressOf(pszSocketAddress, nSocketPort);
    return local ? Bind(*local) : Failed(WSAHOST_NOT_FOUND);
}

BOOL CAsyncSocket::Bind(const CSocketAddress& localAddress)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    sockaddr_storage storage{};
    const int nLength = localAddress.ToSockaddr(storage);
    return Checked(Calls().pBind(m_hSocket, &storage, nLength)) == 0;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    if (Checked(Calls().pListen(m_hSocket, nConnectionBacklog)) != 0)
        return FALSE;
    m_bListening = true;
    UpdateInterest();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET)
        return Failed(WSAEINVAL);
    const int fd = Checked(Calls().pAccept(m_hSocket));
    if (fd < 0)
        return FALSE;
    rConnectedSocket.Attach(fd, true, m_lEvent);
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int nHow)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    return Checked(Calls().pShutDown(m_hSocket, nHow)) == 0;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* pOptionValue, int nOptionLen, int nLevel)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    return Checked(Calls().pSetSockOpt(m_hSocket, nLevel, nOptionName, pOptionValue, nOptionLen)) == 0;
}

BOOL CAsyncSocket::GetSockOpt(int nOptionName, void* pOptionValue, int* pOptionLen, int nLevel)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    return Checked(Calls().pGetSockOpt(m_hSocket, nLevel, nOptionName, pOptionValue, pOptionLen)) == 0;
}

BOOL CAsyncSocket::SetMulticastInterface(const CSocketAddress& localAddress)
{
    if (localAddress.IsIPv6()) {
        const std::uint32_t nIndex = localAddress.GetScopeId();
        return SetSockOpt(IPV6_MULTICAST_IF, &nIndex, sizeof nIndex, IPPROTO_IPV6);
    }
    in_addr local{};
    local.s_addr = localAddress.GetIPv4();
    return SetSockOpt(IP_MULTICAST_IF, &local, sizeof local, IPPROTO_IP);
}

BOOL CAsyncSocket::Connect(const char* pszHostAddress, UINT nHostPort)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    const auto remote = AddressOf(pszHostAddress, nHostPort);
    return remote ? Connect(*remote) : Failed(WSAHOST_NOT_FOUND);
}

BOOL CAsyncSocket::Connect(const CSocketAddress& remoteAddress)
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    sockaddr_storage storage{};
    const int nLength = remoteAddress.ToSockaddr(storage);
    m_bConnecting = true;
    m_nConnectError = 0;
    // Selected before the attempt starts, so that WinSock reports its end.
    UpdateInterest();
    const int nResult = Calls().pConnect(m_hSocket, &storage, nLength);
    // The outcome is always reported later through OnConnect, refused at once or not.
    if (nResult < 0 && nResult != -WSAEWOULDBLOCK) {
        m_nConnectError = -nResult;
        m_connectRefusal.Start(0);
    }
    return Failed(WSAEWOULDBLOCK);
}

BOOL CAsyncSocket::ConnectedAlready()
{
    if (!m_bConnecting || m_nConnectError != 0)
        return FALSE;
    CSocketAddress peer;
    if (!GetPeerName(peer))
        return FALSE;
    EndConnecting(0);
    return TRUE;
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailedCall(WSAENOTSOCK);
    const long nSent = Checked(Calls().pSend(m_hSocket, pBuf, Length(nBufLen), nFlags));
    if (nSent < 0 && g_nLastError == WSAEWOULDBLOCK) {
        m_bWaitingForRoom = true;
        UpdateInterest();
    }
    return static_cast<int>(nSent);
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen, int nFlags)
{
    if (!m_bStream) {
        CSocketAddress ignoredAddress;
        return ReceiveFrom(pBuf, nBufLen, ignoredAddress, nFlags);
    }
    if (m_hSocket == INVALID_SOCKET)
        return FailedCall(WSAENOTSOCK);
    return static_cast<int>(Checked(Calls().pRecv(m_hSocket, pBuf, Length(nBufLen), nFlags)));
}

int CAsyncSocket::SendTo(const void* pBuf, int nBufLen, UINT nHostPort, const char* pszHostAddress, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailedCall(WSAENOTSOCK);
    const auto remote = AddressOf(pszHostAddress, nHostPort);
    if (!remote)
        return FailedCall(WSAHOST_NOT_FOUND);
    return SendTo(pBuf, nBufLen, *remote, nFlags);
}

int CAsyncSocket::SendTo(const void* pBuf, int nBufLen, const CSocketAddress& remoteAddress, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailedCall(WSAENOTSOCK);
    sockaddr_storage storage{};
    const int nLength = remoteAddress.ToSockaddr(storage);
    return static_cast<int>(Checked(Calls().pSendTo(m_hSocket, pBuf, Length(nBufLen), nFlags, &storage, nLength)));
}

int CAsyncSocket::ReceiveFrom(void* pBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags)
{
    CSocketAddress sender;
    const int nRead = ReceiveFrom(pBuf, nBufLen, sender, nFlags);
    if (nRead >= 0) {
        rSocketAddress = sender.ToString();
        rSocketPort = sender.GetPort();
    }
    return nRead;
}

int CAsyncSocket::ReceiveFrom(void* pBuf, int nBufLen, CSocketAddress& rSocketAddress, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailedCall(WSAENOTSOCK);
    sockaddr_storage storage{};
    int nLength = sizeof storage;
    const long nRead = Checked(Calls().pRecvFrom(m_hSocket, pBuf, Length(nBufLen), nFlags, &storage, &nLength));
    if (nRead < 0)
        return SOCKET_ERROR;
    rSocketAddress = CSocketAddress::FromSockaddr(&storage, nLength).value_or(CSocketAddress());
    return static_cast<int>(nRead);
}

UINT CAsyncSocket::GetLocalPort() const
{
    CSocketAddress local;
    return GetSockName(local) ? local.GetPort() : 0;
}

BOOL CAsyncSocket::GetSockName(CSocketAddress& rSocketAddress) const
{
    return NameOf(Calls().pGetSockName, rSocketAddress);
}

BOOL CAsyncSocket::GetPeerName(CSocketAddress& rSocketAddress) const
{
    return NameOf(Calls().pGetPeerName, rSocketAddress);
}

BOOL CAsyncSocket::NameOf(int (*pCall)(int fd, void* pAddress, int* pLength), CSocketAddress& rSocketAddress) const
{
    if (m_hSocket == INVALID_SOCKET)
        return Failed(WSAENOTSOCK);
    sockaddr_storage storage{};
    int nLength = sizeof storage;
    if (Checked(pCall(m_hSocket, &storage, &nLength)) != 0)
        return FALSE;
    const auto name = CSocketAddress::FromSockaddr(&storage, nLength);
    if (!name)
        return Failed(WSAEAFNOSUPPORT);
    rSocketAddress = *name;
    return TRUE;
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
    // Only what can still be reported is asked for: a poll loop would report a closed
    // peer or room to send again and again, and WinSock posts anew what holds whenever
    // the selection changes, such as room to send after a send would block.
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

void CAsyncSocket::OnSocketEvent(SocketEvent event, int nError)
{
    switch (event) {
    case SocketEvent::Readable:
        OnReadable();
        return;
    case SocketEvent::Writable:
        if (m_bConnecting)
            DeliverConnect(m_nConnectError != 0 ? m_nConnectError : ConnectErrorOfSystem());
        else
            OnRoomToSend(0);
        return;
    case SocketEvent::Read:
        OnRead(nError);
        return;
    case SocketEvent::Write:
        OnRoomToSend(nError);
        return;
    case SocketEvent::Accept:
        if (m_lEvent & FD_ACCEPT)
            OnAccept(nError);
        return;
    case SocketEvent::Connect:
        if (m_bConnecting)
            DeliverConnect(nError);
        return;
    case SocketEvent::Close:
        if (m_bStream && !m_bPeerClosed)
            OnPeerClosed(nError);
        return;
    }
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
    const long nPeek = Calls().pRecv(m_hSocket, &byte, 1, MSG_PEEK);
    if (nPeek > 0) {
        if (m_lEvent & FD_READ)
            OnReceive(0);
        return;
    }
    if (nPeek == -WSAEWOULDBLOCK)
        return;
    // The peer closed (or reset) the connection, and all it sent was read.
    OnPeerClosed(nPeek == 0 ? 0 : static_cast<int>(-nPeek));
}

void CAsyncSocket::OnRead(int nError)
{
    // A repeat of an event already handled finds nothing to read.
    if (!m_bPeerClosed && Calls().pPendingBytes(m_hSocket) > 0 && (m_lEvent & FD_READ))
        OnReceive(nError);
}

void CAsyncSocket::OnRoomToSend(int nError)
{
    // WinSock also reports room to send once a connection is made; only a would-block waits for it.
    if (!m_bWaitingForRoom || m_bPeerClosed)
        return;
    m_bWaitingForRoom = false;
    UpdateInterest();
    if (m_lEvent & FD_WRITE)
        OnSend(nError);
}

void CAsyncSocket::OnPeerClosed(int nError)
{
    // Reported once, after what the peer sent before was read.
    m_bPeerClosed = true;
    const CEventLoop::WatchId watchId = m_watchId;
    for (long nPending = Calls().pPendingBytes(m_hSocket); nPending > 0 && (m_lEvent & FD_READ);) {
        OnReceive(0);
        if (m_watchId != watchId)
            return;
        const long nLeft = Calls().pPendingBytes(m_hSocket);
        if (nLeft >= nPending)
            break;
        nPending = nLeft;
    }
    UpdateInterest();
    if (m_lEvent & FD_CLOSE)
        OnClose(nError);
}

int CAsyncSocket::ConnectErrorOfSystem() const
{
    int nError = 0;
    int nLength = sizeof nError;
    const int nResult = Calls().pGetSockOpt(m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength);
    return nResult < 0 ? -nResult : nError;
}

void CAsyncSocket::EndConnecting(int nError)
{
    m_connectRefusal.Cancel();
    m_bConnecting = false;
    // A failed attempt leaves a socket that reports nothing more.
    m_bPeerClosed = nError != 0;
    UpdateInterest();
}

void CAsyncSocket::DeliverConnect(int nError)
{
    EndConnecting(nError);
    if (m_lEvent & FD_CONNECT)
        OnConnect(nError);
}
