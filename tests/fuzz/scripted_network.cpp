#include "tests/fuzz/scripted_network.h"

#include "platform/socket.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
CScriptedNetwork* g_pNetwork = nullptr;

// Failures come back as negated WSA codes, as the socket layer's table has them.
long Result(long nResult)
{
    return nResult < 0 ? -WSAErrorFromErrno(errno) : nResult;
}

int FakeSocket(int, int nType)
{
    return g_pNetwork->Socket(nType);
}

int FakeBind(int, const void*, int)
{
    return 0;
}

int FakeListen(int, int)
{
    return 0;
}

int FakeAccept(int)
{
    return -WSAEWOULDBLOCK;
}

int FakeConnect(int fd, const void* pAddress, int)
{
    sockaddr_in inet{};
    std::memcpy(&inet, pAddress, sizeof inet);
    return static_cast<int>(Result(g_pNetwork->Connect(fd, ntohl(inet.sin_addr.s_addr), ntohs(inet.sin_port))));
}

long FakeSend(int fd, const void* pBuf, std::size_t nLength, int)
{
    return Result(g_pNetwork->Send(fd, pBuf, nLength));
}

long FakeRecv(int fd, void* pBuf, std::size_t nLength, int nFlags)
{
    return Result(g_pNetwork->Receive(fd, pBuf, nLength, nFlags));
}

long FakeSendTo(int fd, const void*, std::size_t nLength, int, const void*, int)
{
    return Result(g_pNetwork->SendTo(fd, nLength));
}

long FakeRecvFrom(int fd, void* pBuf, std::size_t nLength, int, void* pAddress, int* pAddressLength)
{
    std::uint32_t nSender = 0;
    const long nRead = Result(g_pNetwork->ReceiveFrom(fd, pBuf, nLength, nSender));
    if (nRead >= 0 && *pAddressLength >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in inet{};
        inet.sin_family = AF_INET;
        inet.sin_port = htons(1900);
        inet.sin_addr.s_addr = htonl(nSender);
        std::memcpy(pAddress, &inet, sizeof inet);
        *pAddressLength = sizeof inet;
    }
    // The whole datagram's length is what tells that it did not fit.
    return nRead > static_cast<long>(nLength) ? -WSAEMSGSIZE : nRead;
}

int FakeGetSockOpt(int, int, int, void* pValue, int* pLength)
{
    // Every connection attempt succeeds: the device's behaviour starts with its reply.
    std::memset(pValue, 0, static_cast<std::size_t>(*pLength));
    return 0;
}

int FakeSetSockOpt(int, int, int, const void*, int)
{
    return 0;
}

int FakeGetSockName(int, void* pAddress, int* pLength)
{
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    std::memcpy(pAddress, &inet, sizeof inet);
    *pLength = sizeof inet;
    return 0;
}

int FakeShutDown(int, int)
{
    return 0;
}

long FakePendingBytes(int)
{
    return 0;
}

int FakeClose(int fd)
{
    return g_pNetwork->Close(fd);
}

// A script plays no name service.
int FakeResolve(const char*, int, void*, int*)
{
    return -WSAHOST_NOT_FOUND;
}

// The peer's name is read by the tests' scripted router alone, never here: any address will do.
const SocketTesting::SystemCalls kScriptedCalls = {
    FakeSocket,     FakeBind,        FakeListen,      FakeAccept,   FakeConnect,      FakeSend,  FakeRecv,
    FakeSendTo,     FakeRecvFrom,    FakeGetSockOpt,  FakeSetSockOpt, FakeGetSockName, FakeGetSockName,
    FakeShutDown,   FakePendingBytes, FakeClose,     FakeResolve,     nullptr};
} // namespace

void FuzzCheckFailed(const char* pszCondition, const char* pszFile, int nLine)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", pszFile, nLine, pszCondition);
    std::abort();
}

CScriptedNetwork::CScriptedNetwork()
{
    g_pNetwork = this;
    SocketTesting::SetSystemCalls(&kScriptedCalls);
    CEventLoop::SetCurrent(this);
}

CScriptedNetwork::~CScriptedNetwork()
{
    CEventLoop::SetCurrent(nullptr);
    SocketTesting::SetSystemCalls(nullptr);
    g_pNetwork = nullptr;
}

CEventLoop::WatchId CScriptedNetwork::Watch(int fd, CEventSink* pSink)
{
    const WatchId id = m_nNextId++;
    m_watches[id] = Watch_{fd, pSink, false, false};
    return id;
}

void CScriptedNetwork::SetInterest(WatchId id, bool bRead, bool bWrite)
{
    const auto it = m_watches.find(id);
    FUZZ_CHECK(it != m_watches.end());
    it->second.bRead = bRead;
    it->second.bWrite = bWrite;
}

void CScriptedNetwork::Unwatch(WatchId id)
{
    m_watches.erase(id);
}

CEventLoop::TimerId CScriptedNetwork::StartTimer(int nMilliseconds, CTimerSink* pSink)
{
    const TimerId id = m_nNextId++;
    m_timers[id] = Timer_{m_nNow + static_cast<std::uint64_t>(std::max(nMilliseconds, 0)), pSink};
    return id;
}

void CScriptedNetwork::CancelTimer(TimerId id)
{
    m_timers.erase(id);
}

int CScriptedNetwork::Socket(int nType)
{
    const int fd = m_nNextFd++;
    m_sockets[fd].bStream = nType == SOCK_STREAM;
    return fd;
}

int CScriptedNetwork::Connect(int fd, std::uint32_t nAddress, unsigned nPort)
{
    if (m_onTraffic)
        m_onTraffic();
    Socket_& socket = m_sockets.at(fd);
    socket.nConnection = static_cast<int>(m_connections.size());
    socket.bConnecting = true;
    m_connections.push_back(Connection{nAddress, nPort, m_nLastAnswerSender, {}, {}, false});
    errno = EINPROGRESS;
    return -1;
}

long CScriptedNetwork::Send(int fd, const void* pBuf, std::size_t nLength)
{
    if (m_onTraffic)
        m_onTraffic();
    Socket_& socket = m_sockets.at(fd);
    FUZZ_CHECK(socket.nConnection >= 0);
    m_connections[static_cast<std::size_t>(socket.nConnection)].strRequest.append(static_cast<const char*>(pBuf),
                                                                                    nLength);
    return static_cast<long>(nLength);
}

long CScriptedNetwork::Receive(int fd, void* pBuf, std::size_t nLength, int nFlags)
{
    Socket_& socket = m_sockets.at(fd);
    errno = EAGAIN;
    if (socket.nConnection < 0)
        return -1;
    const Connection& connection = m_connections[static_cast<std::size_t>(socket.nConnection)];
    if (!connection.bAnswering)
        return -1;
    const std::vector<std::string>& chunks = connection.exchange.chunks;
    if (socket.nChunk < chunks.size()) {
        const std::string& chunk = chunks[socket.nChunk];
        const std::size_t nRead = std::min(nLength, chunk.size() - socket.nOffset);
        if (nRead == 0)
            return -1;
        std::memcpy(pBuf, chunk.data() + socket.nOffset, nRead);
        if ((nFlags & MSG_PEEK) == 0)
            socket.nOffset += nRead;
        return static_cast<long>(nRead);
    }
    switch (connection.exchange.ending) {
    case ScriptedExchange::Ending::Close:
        return 0;
    case ScriptedExchange::Ending::Reset:
        errno = ECONNRESET;
        return -1;
    case ScriptedExchange::Ending::Open:
        break;
    }
    return -1;
}

long CScriptedNetwork::SendTo(int fd, std::size_t nLength)
{
    if (m_onTraffic)
        m_onTraffic();
    m_sockets.at(fd).bSearchSent = true;
    return static_cast<long>(nLength);
}

long CScriptedNetwork::ReceiveFrom(int fd, void* pBuf, std::size_t nLength, std::uint32_t& rSender)
{
    if (!m_sockets.at(fd).bSearchSent || m_nNextAnswer >= m_answers.size()) {
        errno = EAGAIN;
        return -1;
    }
    const ScriptedAnswer& answer = m_answers[m_nNextAnswer++];
    std::memcpy(pBuf, answer.bytes.data(), std::min(nLength, answer.bytes.size()));
    rSender = answer.nSender;
    m_nLastAnswerSender = answer.nSender;
    // The whole datagram's length, as recvfrom reports it with MSG_TRUNC.
    return static_cast<long>(answer.bytes.size());
}

int CScriptedNetwork::Close(int fd)
{
    FUZZ_CHECK(m_sockets.erase(fd) == 1);
    return 0;
}

void CScriptedNetwork::Advance(Socket_& socket)
{
    if (socket.nConnection < 0)
        return;
    const Connection& connection = m_connections[static_cast<std::size_t>(socket.nConnection)];
    if (socket.nChunk < connection.exchange.chunks.size() &&
        socket.nOffset >= connection.exchange.chunks[socket.nChunk].size()) {
        ++socket.nChunk;
        socket.nOffset = 0;
    }
}

bool CScriptedNetwork::Readable(const Socket_& socket) const
{
    if (!socket.bStream)
        return socket.bSearchSent && m_nNextAnswer < m_answers.size();
    if (socket.nConnection < 0)
        return false;
    const Connection& connection = m_connections[static_cast<std::size_t>(socket.nConnection)];
    if (!connection.bAnswering)
        return false;
    const std::vector<std::string>& chunks = connection.exchange.chunks;
    if (socket.nChunk < chunks.size())
        return socket.nOffset < chunks[socket.nChunk].size();
    return connection.exchange.ending != ScriptedExchange::Ending::Open;
}

bool CScriptedNetwork::DeliverOne()
{
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        Connection& connection = m_connections[i];
        if (!connection.strRequest.empty() && !connection.bAnswering) {
            connection.exchange = m_scriptFor(i, connection.strRequest);
            connection.bAnswering = true;
        }
    }
    for (auto& [fd, socket] : m_sockets)
        Advance(socket);
    for (const auto& [id, watch] : m_watches) {
        const auto it = m_sockets.find(watch.fd);
        FUZZ_CHECK(it != m_sockets.end()); // a watch outlived its socket
        CEventSink* pSink = watch.pSink;
        if (watch.bWrite) {
            it->second.bConnecting = false;
            pSink->OnSocketEvent(SocketEvent::Writable, 0);
            Delivered();
            return true;
        }
        if (watch.bRead && Readable(it->second)) {
            pSink->OnSocketEvent(SocketEvent::Readable, 0);
            Delivered();
            return true;
        }
    }
    return false;
}

bool CScriptedNetwork::Run(std::size_t nMaxEvents)
{
    for (std::size_t n = 0; n < nMaxEvents; ++n) {
        if (DeliverOne())
            continue;
        if (m_timers.empty())
            return true;
        const auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
            return a.second.nDue < b.second.nDue;
        });
        for (const auto& [fd, socket] : m_sockets) {
            if (!socket.bStream || socket.nConnection < 0)
                continue;
            const Connection& connection = m_connections[static_cast<std::size_t>(socket.nConnection)];
            if (connection.bAnswering && connection.exchange.ending != ScriptedExchange::Ending::Open)
                m_bTimerOnEndedExchange = true;
        }
        m_nNow = next->second.nDue;
        CTimerSink* pSink = next->second.pSink;
        m_timers.erase(next);
        pSink->OnTimer();
        Delivered();
    }
    return false;
}
