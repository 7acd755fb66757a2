#include "bench/segmented_router.h"

#include "tests/support/http_request_reader.h"
#include "tests/support/namespace_sockets.h"
#include "tests/support/ssdp_responder.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

// How long a client may take over one read, or a request, before the run counts as failed.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kPatienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());

// What the client's socket holds that it has not read yet, asked of the kernel's socket
// diagnostics for that one socket (a look-up, where /proc/net/tcp walks every namespace's
// table); -1 once it is no longer established.
long UnreadBytes(int fdDiag, unsigned nClientPort, unsigned nRouterPort)
{
    constexpr unsigned char kEstablished = 1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << kEstablished;
    request.body.id.idiag_sport = htons(static_cast<std::uint16_t>(nClientPort));
    request.body.id.idiag_dport = htons(static_cast<std::uint16_t>(nRouterPort));
    request.body.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    request.body.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    request.body.id.idiag_cookie[0] = request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(fdDiag, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
        throw std::runtime_error("socket diagnostics: cannot ask");
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t nRead = ::recv(fdDiag, buffer, sizeof buffer, 0);
    const auto* pHeader = reinterpret_cast<const nlmsghdr*>(buffer);
    if (nRead < 0 || !NLMSG_OK(pHeader, static_cast<unsigned>(nRead)) || pHeader->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return -1;
    const auto* pSocket = static_cast<const inet_diag_msg*>(NLMSG_DATA(pHeader));
    return pSocket->idiag_state == kEstablished ? static_cast<long>(pSocket->idiag_rqueue) : -1;
}

unsigned PortOf(const sockaddr_in& address)
{
    return ntohs(address.sin_port);
}
} // namespace

CSegmentedRouter::CSegmentedRouter(SegmentedReplies replies, std::size_t nSegmentBytes)
    : m_replies(std::move(replies)), m_nSegmentBytes(nSegmentBytes)
{
    m_fdListen = ListenOnLoopback(SOCK_CLOEXEC, m_nPort);
    if (m_fdListen < 0)
        throw std::runtime_error("segmented router: cannot listen");
    m_fdSsdp = HearSearchesOnLoopback(SOCK_CLOEXEC);
    if (m_fdSsdp < 0)
        throw std::runtime_error("segmented router: cannot listen on port 1900");

    m_fdDiag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_fdDiag < 0)
        throw std::runtime_error("segmented router: no socket diagnostics");

    m_thread = std::thread([this] { Serve(); });
}

CSegmentedRouter::~CSegmentedRouter()
{
    Stop();
    ::close(m_fdListen);
    ::close(m_fdSsdp);
    ::close(m_fdDiag);
}

std::string CSegmentedRouter::GetDeviceUrl() const
{
    return "127.0.0.1:" + std::to_string(m_nPort) + "/rootDesc.xml";
}

void CSegmentedRouter::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CSegmentedRouter::Serve()
{
    while (!m_bStop) {
        pollfd fds[] = {{m_fdSsdp, POLLIN, 0}, {m_fdListen, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            AnswerSearch();
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Answer(fd);
                ::close(fd);
            }
        }
    }
}

void CSegmentedRouter::AnswerSearch()
{
    char buffer[65536];
    sockaddr_in searcher{};
    socklen_t nLength = sizeof searcher;
    if (::recvfrom(m_fdSsdp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&searcher), &nLength) < 0)
        return;
    const CString answer = SsdpAnswer(CString(GetDeviceUrl()));
    ::sendto(m_fdSsdp, answer.GetString(), static_cast<std::size_t>(answer.GetLength()), 0,
             reinterpret_cast<sockaddr*>(&searcher), sizeof searcher);
}

bool CSegmentedRouter::ReadRequest(int fd, CHttpRequestReader& request)
{
    while (!request.IsWhole()) {
        pollfd readable{fd, POLLIN, 0};
        char buffer[65536];
        if (::poll(&readable, 1, kPatienceMs) <= 0)
            return false;
        const ssize_t nRead = ::recv(fd, buffer, sizeof buffer, 0);
        if (nRead <= 0)
            return false;
        request.Append(buffer, static_cast<std::size_t>(nRead));
    }
    return true;
}

void CSegmentedRouter::Answer(int fd)
{
    CHttpRequestReader request;
    if (!ReadRequest(fd, request)) {
        m_strFailure = "a request did not arrive whole";
        return;
    }
    const std::string& action = request.Action();
    const std::string reply = m_replies(action, m_callCounts[action]++);
    sockaddr_in client{};
    socklen_t nLength = sizeof client;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&client), &nLength);
    // Each segment leaves at once rather than waiting for the one before to be acknowledged.
    const int nOn = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
    for (std::size_t nAt = 0; nAt < reply.size() && m_strFailure.empty(); nAt += m_nSegmentBytes) {
        const std::size_t nSegment = std::min(m_nSegmentBytes, reply.size() - nAt);
        if (::send(fd, reply.data() + nAt, nSegment, MSG_NOSIGNAL) != static_cast<ssize_t>(nSegment))
            return;
        ++m_nSegments;
        WaitUntilRead(PortOf(client));
    }
    // A half close, then the client's own close.
    ::shutdown(fd, SHUT_WR);
    pollfd readable{fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&readable, 1, kPatienceMs) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

void CSegmentedRouter::WaitUntilRead(unsigned nClientPort)
{
    const auto deadline = Clock::now() + kPatience;
    // Short waits for a quick reader, longer ones for a slow reader, whose machine the
    // asking would otherwise crowd.
    auto pause = std::chrono::microseconds(20);
    while (UnreadBytes(m_fdDiag, nClientPort, m_nPort) > 0) {
        if (m_bStop)
            return;
        if (Clock::now() > deadline) {
            m_strFailure = "the client stopped reading";
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}
