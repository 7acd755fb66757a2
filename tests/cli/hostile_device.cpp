#include "tests/cli/hostile_device.h"

#include "platform/event_loop.h"
#include "tests/support/http_request_reader.h"
#include "tests/support/namespace_sockets.h"
#include "tests/support/router_replies.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <stdexcept>

namespace {
// Every fd and timer of the device reports through one of these.
class CCallbackSink : public CEventSink, public CTimerSink {
public:
    std::function<void()> m_onReadable;
    std::function<void()> m_onWritable;
    std::function<void()> m_onTimer;

    void OnSocketEvent(SocketEvent event, int) override
    {
        const auto& onEvent = event == SocketEvent::Readable ? m_onReadable : m_onWritable;
        if (onEvent)
            onEvent();
    }
    void OnTimer() override { if (m_onTimer) m_onTimer(); }
};

constexpr std::size_t kMaxZeroBytes = 256u << 20;
// Answers sent in one loop turn: loopback drops datagrams a full receive buffer cannot take.
constexpr std::size_t kAnswersPerTurn = 10;

DeviceReply WellBehaved(const std::string& action, const std::string& request)
{
    DeviceReply reply;
    reply.end = DeviceReply::End::Close;
    if (action == "GET")
        reply.strText = HttpReply("HTTP/1.1 200 OK", DescriptionXml()).str();
    else if (action == "DeletePortMapping")
        reply.strText = HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714)).str();
    else if (action == "GetExternalIPAddress")
        reply.strText = ExternalAddressReply(kGatewayExternalAddress).str();
    else if (action == "AddPortMapping")
        reply.strText = HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping")).str();
    else if (action == "GetSpecificPortMappingEntry" ||
             request.find("<NewPortMappingIndex>0<") != std::string::npos)
        reply.strText = HttpReply("HTTP/1.1 200 OK", SoapResponseXml(action.c_str(), EntryArguments({}))).str();
    else
        reply.strText = HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)).str();
    return reply;
}
} // namespace

class CHostileDevice::CImpl {
public:
    explicit CImpl(CHostileDevice& device);
    ~CImpl();

    CHostileDevice& m_device;
    unsigned m_nPort = 0;

private:
    class CConnection {
    public:
        CConnection(CImpl& owner, int fd);
        ~CConnection() { Finish(); }
        bool IsFinished() const { return m_fd < 0; }

    private:
        void OnReadable();
        void Answer(const DeviceReply& reply);
        void WriteSome();
        void Drip();
        void End();
        void Finish();
        void WantWrite(bool bWrite) { CEventLoop::Current().SetInterest(m_watchId, true, bWrite); }

        CImpl& m_owner;
        int m_fd;
        CCallbackSink m_sink;
        CEventLoop::WatchId m_watchId = 0;
        CEventLoop::TimerId m_timerId = 0;
        CHttpRequestReader m_request;
        bool m_bAnswered = false;
        DeviceReply m_reply;
        std::size_t m_nSent = 0;
        std::size_t m_nZeroBytesSent = 0;
        bool m_bEnded = false;
    };

    void Accept();
    void HearSearch();
    void SendSomeAnswers();

    int m_fdListen = -1;
    int m_fdSsdp = -1;
    CCallbackSink m_listenSink;
    CCallbackSink m_ssdpSink;
    CEventLoop::WatchId m_listenWatch = 0;
    CEventLoop::WatchId m_ssdpWatch = 0;
    CEventLoop::TimerId m_answerTimer = 0;
    std::vector<std::string> m_answers;
    std::size_t m_nNextAnswer = 0;
    sockaddr_in m_searcher{};
    std::map<std::string, int> m_callCounts;
    std::vector<std::unique_ptr<CConnection>> m_connections;
};

CHostileDevice::CImpl::CImpl(CHostileDevice& device) : m_device(device)
{
    m_fdListen = ListenOnLoopback(SOCK_NONBLOCK | SOCK_CLOEXEC, m_nPort);
    if (m_fdListen < 0)
        throw std::runtime_error("hostile device: cannot listen");
    m_fdSsdp = HearSearchesOnLoopback(SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (m_fdSsdp < 0)
        throw std::runtime_error("hostile device: cannot listen on port 1900");

    CEventLoop& loop = CEventLoop::Current();
    m_listenSink.m_onReadable = [this] { Accept(); };
    m_listenWatch = loop.Watch(m_fdListen, &m_listenSink);
    loop.SetInterest(m_listenWatch, true, false);
    m_ssdpSink.m_onReadable = [this] { HearSearch(); };
    m_ssdpSink.m_onTimer = [this] {
        m_answerTimer = 0;
        SendSomeAnswers();
    };
    m_ssdpWatch = loop.Watch(m_fdSsdp, &m_ssdpSink);
    loop.SetInterest(m_ssdpWatch, true, false);
}

CHostileDevice::CImpl::~CImpl()
{
    m_connections.clear();
    CEventLoop& loop = CEventLoop::Current();
    if (m_answerTimer != 0)
        loop.CancelTimer(m_answerTimer);
    loop.Unwatch(m_listenWatch);
    loop.Unwatch(m_ssdpWatch);
    ::close(m_fdListen);
    ::close(m_fdSsdp);
}

void CHostileDevice::CImpl::Accept()
{
    const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [](const auto& pConnection) { return pConnection->IsFinished(); }),
                        m_connections.end());
    m_connections.push_back(std::make_unique<CConnection>(*this, fd));
}

void CHostileDevice::CImpl::HearSearch()
{
    char buffer[65536];
    socklen_t nLength = sizeof m_searcher;
    if (::recvfrom(m_fdSsdp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&m_searcher), &nLength) < 0)
        return;
    m_answers = m_device.m_answersBefore;
    m_answers.push_back("HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\nLOCATION: http://" +
                        m_device.GetDeviceUrl() + "\r\n\r\n");
    m_nNextAnswer = 0;
    SendSomeAnswers();
}

void CHostileDevice::CImpl::SendSomeAnswers()
{
    const std::size_t nEnd = std::min(m_answers.size(), m_nNextAnswer + kAnswersPerTurn);
    for (; m_nNextAnswer < nEnd; ++m_nNextAnswer) {
        const std::string& answer = m_answers[m_nNextAnswer];
        ::sendto(m_fdSsdp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&m_searcher),
                 sizeof m_searcher);
    }
    if (m_nNextAnswer < m_answers.size())
        m_answerTimer = CEventLoop::Current().StartTimer(1, &m_ssdpSink);
}

CHostileDevice::CImpl::CConnection::CConnection(CImpl& owner, int fd) : m_owner(owner), m_fd(fd)
{
    m_sink.m_onReadable = [this] { OnReadable(); };
    m_sink.m_onWritable = [this] { WriteSome(); };
    m_sink.m_onTimer = [this] {
        m_timerId = 0;
        Drip();
    };
    m_watchId = CEventLoop::Current().Watch(m_fd, &m_sink);
    WantWrite(false);
}

void CHostileDevice::CImpl::CConnection::OnReadable()
{
    char buffer[65536];
    const ssize_t nRead = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (nRead <= 0) {
        Finish();
        return;
    }
    m_request.Append(buffer, static_cast<std::size_t>(nRead));
    if (m_bAnswered || !m_request.IsWhole())
        return;
    m_bAnswered = true;
    const std::string& action = m_request.Action();
    const int nCall = m_owner.m_callCounts[action]++;
    std::unique_ptr<DeviceReply> pScripted;
    if (m_owner.m_device.m_replyFor)
        pScripted = m_owner.m_device.m_replyFor(action, nCall);
    Answer(pScripted ? *pScripted : WellBehaved(action, m_request.Received()));
}

void CHostileDevice::CImpl::CConnection::Answer(const DeviceReply& reply)
{
    m_reply = reply;
    if (m_reply.nDripMs > 0)
        Drip();
    else
        WriteSome();
}

void CHostileDevice::CImpl::CConnection::Drip()
{
    if (m_fd < 0)
        return;
    if (m_nSent < m_reply.strText.size()) {
        if (::send(m_fd, m_reply.strText.data() + m_nSent, 1, MSG_NOSIGNAL) == 1)
            ++m_nSent;
        m_timerId = CEventLoop::Current().StartTimer(m_reply.nDripMs, &m_sink);
        return;
    }
    End();
}

void CHostileDevice::CImpl::CConnection::WriteSome()
{
    if (m_fd < 0)
        return;
    static const std::string kZeros(65536, '\0');
    for (;;) {
        const bool bText = m_nSent < m_reply.strText.size();
        if (!bText && (!m_reply.bZeroFlood || m_nZeroBytesSent >= kMaxZeroBytes))
            break;
        const char* pData = bText ? m_reply.strText.data() + m_nSent : kZeros.data();
        const std::size_t nLength = bText ? m_reply.strText.size() - m_nSent : kZeros.size();
        const ssize_t nSent = ::send(m_fd, pData, nLength, MSG_NOSIGNAL);
        if (nSent < 0) {
            if (errno == EAGAIN)
                WantWrite(true);
            else
                Finish();
            return;
        }
        (bText ? m_nSent : m_nZeroBytesSent) += static_cast<std::size_t>(nSent);
    }
    WantWrite(false);
    End();
}

void CHostileDevice::CImpl::CConnection::End()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    switch (m_reply.end) {
    case DeviceReply::End::Stay:
        return;
    case DeviceReply::End::Close:
        // A half close: the reply stays readable, and the client's own close ends the socket.
        ::shutdown(m_fd, SHUT_WR);
        return;
    case DeviceReply::End::Reset: {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Finish();
        return;
    }
    }
}

void CHostileDevice::CImpl::CConnection::Finish()
{
    if (m_fd < 0)
        return;
    CEventLoop& loop = CEventLoop::Current();
    if (m_timerId != 0)
        loop.CancelTimer(m_timerId);
    loop.Unwatch(m_watchId);
    ::close(m_fd);
    m_fd = -1;
}

CHostileDevice::CHostileDevice() : m_pImpl(std::make_unique<CImpl>(*this)) {}

CHostileDevice::~CHostileDevice() = default;

std::string CHostileDevice::GetDeviceUrl() const
{
    return "127.0.0.1:" + std::to_string(m_pImpl->m_nPort) + "/rootDesc.xml";
}
