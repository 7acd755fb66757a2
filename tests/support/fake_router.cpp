// The scripted gateway's sockets: a listener and one small state machine per connection.
#include "support/fake_router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <strings.h>

namespace {
// Position just behind the blank line that ends the header block, or npos.
std::size_t HeaderEnd(const std::string& text)
{
    const std::size_t nPos = text.find("\r\n\r\n");
    return nPos == std::string::npos ? nPos : nPos + 4;
}

// The value of a header line, letter case of the name ignored; empty when absent.
std::string HeaderValue(const std::string& headers, const char* pszName)
{
    const std::size_t nNameLength = std::char_traits<char>::length(pszName);
    std::size_t nLine = 0;
    while (nLine < headers.size()) {
        std::size_t nEnd = headers.find("\r\n", nLine);
        if (nEnd == std::string::npos)
            nEnd = headers.size();
        if (nEnd - nLine > nNameLength && headers[nLine + nNameLength] == ':' &&
            ::strncasecmp(headers.c_str() + nLine, pszName, nNameLength) == 0)
            return headers.substr(nLine + nNameLength + 1, nEnd - nLine - nNameLength - 1);
        nLine = nEnd + 2;
    }
    return {};
}

std::string ActionOf(const std::string& headers)
{
    if (headers.rfind("GET ", 0) == 0)
        return "GET";
    std::string value = HeaderValue(headers, "SOAPAction");
    if (value.empty())
        value = HeaderValue(headers, "01-SOAPACTION");
    const std::size_t nHash = value.find('#');
    if (nHash == std::string::npos)
        return "?";
    const std::size_t nQuote = value.find('"', nHash);
    return value.substr(nHash + 1, nQuote == std::string::npos ? std::string::npos : nQuote - nHash - 1);
}

void Fail(const char* pszWhat)
{
    throw std::runtime_error(pszWhat);
}
} // namespace

class CFakeRouter::CConnection : private CEventSink {
public:
    CConnection(CFakeRouter& router, int fd) : m_router(router), m_fd(fd)
    {
        m_watchId = CEventLoop::Current().Watch(m_fd, this);
        CEventLoop::Current().SetInterest(m_watchId, true, false);
    }
    ~CConnection() { Finish(); }

    bool IsFinished() const { return m_fd < 0; }

private:
    void OnReadable() override
    {
        char buffer[65536];
        const ssize_t nRead = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (nRead <= 0) {
            Finish();
            return;
        }
        m_strReceived.append(buffer, static_cast<std::size_t>(nRead));
        if (m_nRequest >= 0) {
            m_router.m_requests[static_cast<std::size_t>(m_nRequest)].strText = CString(m_strReceived);
            return;
        }
        if (m_strAction.empty()) {
            const std::size_t nHeaderEnd = HeaderEnd(m_strReceived);
            if (nHeaderEnd == std::string::npos)
                return;
            const std::string headers = m_strReceived.substr(0, nHeaderEnd);
            m_strAction = ActionOf(headers);
            m_reply = m_router.ReplyFor(CString(m_strAction));
            // Requests carry one CR LF more after the blank line than Content-Length counts.
            m_nWhole = nHeaderEnd + 2 + std::strtoul(HeaderValue(headers, "Content-Length").c_str(), nullptr, 10);
        }
        if (!m_reply.bAnswerAtHeaders && m_strReceived.size() < m_nWhole)
            return;
        m_nRequest = static_cast<int>(m_router.m_requests.size());
        m_router.m_requests.push_back(RecordedRequest{CString(m_strAction), CString(m_strReceived)});
        Answer(m_reply);
    }

    void OnWritable() override
    {
        if (m_strPending.empty() && !m_chunks.empty()) {
            m_strPending = m_chunks.front().str();
            m_chunks.pop_front();
        }
        WritePending();
    }

    void Answer(const RouterReply& reply)
    {
        if (reply.bReset) {
            const linger abort{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            Finish();
            return;
        }
        m_chunks.assign(reply.chunks.begin(), reply.chunks.end());
        m_bCloseAfter = reply.bClose;
        OnWritable();
    }

    void WritePending()
    {
        while (!m_strPending.empty()) {
            // sendto, not send: the send-chunking seam must not cut the router's replies.
            const ssize_t nSent =
                ::sendto(m_fd, m_strPending.data(), m_strPending.size(), MSG_NOSIGNAL, nullptr, 0);
            if (nSent < 0) {
                if (errno != EAGAIN)
                    Finish();
                else
                    CEventLoop::Current().SetInterest(m_watchId, true, true);
                return;
            }
            m_strPending.erase(0, static_cast<std::size_t>(nSent));
        }
        if (!m_chunks.empty()) {
            CEventLoop::Current().SetInterest(m_watchId, true, true);
            return;
        }
        CEventLoop::Current().SetInterest(m_watchId, true, false);
        // A half close: the reply stays readable, and the client's own close ends the socket.
        if (m_bCloseAfter)
            ::shutdown(m_fd, SHUT_WR);
    }

    void Finish()
    {
        if (m_fd < 0)
            return;
        CEventLoop::Current().Unwatch(m_watchId);
        ::close(m_fd);
        m_fd = -1;
    }

    CFakeRouter& m_router;
    int m_fd;
    CEventLoop::WatchId m_watchId = 0;
    std::string m_strReceived;
    std::string m_strAction;
    RouterReply m_reply;
    std::size_t m_nWhole = 0;
    int m_nRequest = -1;
    std::deque<CString> m_chunks;
    std::string m_strPending;
    bool m_bCloseAfter = false;
};

CFakeRouter::CFakeRouter()
{
    m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fdListen < 0)
        Fail("fake router: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (::bind(m_fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fdListen, 64) != 0 ||
        ::getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
        Fail("fake router: listen");
    m_nPort = ntohs(address.sin_port);
    m_watchId = CEventLoop::Current().Watch(m_fdListen, this);
    CEventLoop::Current().SetInterest(m_watchId, true, false);
}

CFakeRouter::~CFakeRouter()
{
    m_connections.clear();
    StopListening();
}

CString CFakeRouter::GetDeviceUrl() const
{
    CString url;
    url.Format("127.0.0.1:%u/rootDesc.xml", m_nPort);
    return url;
}

void CFakeRouter::SetReply(const CString& action, const RouterReply& reply)
{
    m_replies[action.str()] = reply;
}

void CFakeRouter::SetReply(const CString& action, int nCall, const RouterReply& reply)
{
    m_callReplies[{action.str(), nCall}] = reply;
}

void CFakeRouter::StopListening()
{
    if (m_fdListen < 0)
        return;
    CEventLoop::Current().Unwatch(m_watchId);
    ::close(m_fdListen);
    m_fdListen = -1;
}

std::vector<CString> CFakeRouter::GetRequests(const CString& action) const
{
    std::vector<CString> texts;
    for (const RecordedRequest& request : m_requests) {
        if (request.strAction == action)
            texts.push_back(request.strText);
    }
    return texts;
}

RouterReply CFakeRouter::ReplyFor(const CString& action)
{
    const int nCall = m_callCounts[action.str()]++;
    if (auto it = m_callReplies.find({action.str(), nCall}); it != m_callReplies.end())
        return it->second;
    if (auto it = m_replies.find(action.str()); it != m_replies.end())
        return it->second;
    return RouterReply{}; // no reply: the connection stays open and silent
}

void CFakeRouter::DropFinishedConnections()
{
    // Only here, in the listener's handler, is no connection's handler on the stack.
    std::erase_if(m_connections, [](const auto& pConnection) { return pConnection->IsFinished(); });
}

void CFakeRouter::OnReadable()
{
    DropFinishedConnections();
    for (;;) {
        const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_connections.push_back(std::make_unique<CConnection>(*this, fd));
    }
}
