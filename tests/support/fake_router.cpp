// The scripted gateway's sockets: a listener and one small state machine per connection.
#include "tests/support/fake_router.h"

#include "tests/support/http_request_reader.h"

#include <cstdlib>
#include <deque>
#include <stdexcept>

namespace {
void Fail(const char* pszWhat)
{
    throw std::runtime_error(pszWhat);
}

constexpr char kLookUpAction[] = "GetSpecificPortMappingEntry";

// The text of the element, whatever attributes its start tag has.
std::string ElementText(const std::string& text, const char* pszName)
{
    const std::size_t nTag = text.find(std::string("<") + pszName);
    const std::size_t nBegin = nTag == std::string::npos ? nTag : text.find('>', nTag);
    if (nBegin == std::string::npos)
        return std::string();
    const std::size_t nEnd = text.find('<', nBegin + 1);
    return text.substr(nBegin + 1, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin - 1);
}

// The public port and protocol a port-mapping request names.
std::pair<unsigned, bool> MappingOf(const std::string& request)
{
    const unsigned long nPort = std::strtoul(ElementText(request, "NewExternalPort").c_str(), nullptr, 10);
    return {static_cast<unsigned>(nPort), ElementText(request, "NewProtocol") != "UDP"};
}
} // namespace

class CFakeRouter::CListener : public CAsyncSocket {
public:
    explicit CListener(CFakeRouter& router) : m_router(router) {}

private:
    void OnAccept(int) override { m_router.AcceptConnections(); }

    CFakeRouter& m_router;
};

class CFakeRouter::CConnection : public CAsyncSocket, private CTimerSink {
public:
    explicit CConnection(CFakeRouter& router) : m_router(router) {}
    ~CConnection() override { Finish(); }

    bool IsFinished() const { return m_hSocket == INVALID_SOCKET; }

private:
    // Long enough for the client's loop to take in the chunk before, on a busy machine too.
    static constexpr int kChunkPauseMs = 10;

    void OnReceive(int) override
    {
        char buffer[65536];
        const int nRead = Receive(buffer, sizeof buffer);
        if (nRead <= 0) {
            Finish();
            return;
        }
        m_request.Append(buffer, static_cast<std::size_t>(nRead));
        if (m_bAnswered) {
            if (m_nRequest >= 0)
                m_router.m_requests[static_cast<std::size_t>(m_nRequest)].strText = CString(m_request.Received());
            return;
        }
        if (!m_request.HasHeaders())
            return;
        if (!m_bReplyChosen) {
            // Which mapping a look-up asks for is in its body.
            if (m_router.KeepsMappings() && m_request.Action() == kLookUpAction && !m_request.IsWhole())
                return;
            m_bReplyChosen = true;
            m_reply = m_router.ReplyFor(CString(m_request.Action()), m_request.Received(), m_pResponder);
        }
        if (m_pResponder != nullptr) {
            if (!m_request.IsWhole())
                return;
            m_reply = (*m_pResponder)(m_request.Received());
            m_pResponder = nullptr;
        }
        if (m_request.IsWhole() && !m_bMappingNoted) {
            m_bMappingNoted = true;
            CSocketAddress peer;
            m_router.NoteMappingRequest(m_request.Action(), m_request.Received(), m_reply,
                                        GetPeerName(peer) ? peer.ToString() : CString());
        }
        if (!m_reply.bAnswerAtHeaders && !m_request.IsWhole())
            return;
        m_bAnswered = true;
        if (m_router.m_bKeepRequests) {
            m_nRequest = static_cast<int>(m_router.m_requests.size());
            CSocketAddress peer;
            m_router.m_requests.push_back(RecordedRequest{CString(m_request.Action()), CString(m_request.Received()),
                                                          GetPeerName(peer) ? peer.ToString() : CString()});
        }
        Answer(m_reply);
    }

    void OnClose(int) override { Finish(); }

    void OnTimer() override
    {
        m_timerId = 0;
        WriteNextChunk();
    }

    void Answer(const RouterReply& reply)
    {
        if (reply.bReset) {
            const linger abort{1, 0};
            SetSockOpt(SO_LINGER, &abort, sizeof abort);
            Finish();
            return;
        }
        m_chunks.assign(reply.chunks.begin(), reply.chunks.end());
        m_bCloseAfter = reply.bClose;
        WriteNextChunk();
    }

    void WriteNextChunk()
    {
        if (m_strPending.empty() && !m_chunks.empty()) {
            m_strPending = m_chunks.front().str();
            m_chunks.pop_front();
        }
        while (!m_strPending.empty()) {
            // SendTo, not Send: the send-chunking seam must not cut the router's replies.
            const int nSent = SendTo(m_strPending.data(), static_cast<int>(m_strPending.size()), 0, "127.0.0.1");
            if (nSent == SOCKET_ERROR) {
                if (WSAGetLastError() == WSAEWOULDBLOCK)
                    Pause();
                else
                    Finish();
                return;
            }
            m_strPending.erase(0, static_cast<std::size_t>(nSent));
        }
        if (!m_chunks.empty()) {
            Pause();
            return;
        }
        // A half close: the reply stays readable, and the client's own close ends the socket.
        if (m_bCloseAfter)
            ShutDown(sends);
    }

    void Pause() { m_timerId = CEventLoop::Current().StartTimer(kChunkPauseMs, this); }

    void Finish()
    {
        if (m_timerId != 0)
            CEventLoop::Current().CancelTimer(m_timerId);
        m_timerId = 0;
        Close();
    }

    CFakeRouter& m_router;
    CHttpRequestReader m_request;
    bool m_bReplyChosen = false;
    bool m_bMappingNoted = false;
    RouterReply m_reply;
    const Responder* m_pResponder = nullptr;
    bool m_bAnswered = false;
    int m_nRequest = -1;
    std::deque<CString> m_chunks;
    std::string m_strPending;
    bool m_bCloseAfter = false;
    CEventLoop::TimerId m_timerId = 0;
};

CFakeRouter::CFakeRouter(const char* pszAddress)
    : m_pListener(std::make_unique<CListener>(*this)), m_strAddress(pszAddress)
{
    // The connections take the listener's events.
    if (!m_pListener->Create(0, SOCK_STREAM, FD_ALL_EVENTS, pszAddress) || !m_pListener->Listen(64))
        Fail("fake router: listen");
    m_nPort = m_pListener->GetLocalPort();
}

CFakeRouter::~CFakeRouter()
{
    m_connections.clear();
    StopListening();
}

CString CFakeRouter::GetDeviceUrl() const
{
    CString url;
    url.Format("%s:%u/rootDesc.xml", m_strAddress.GetString(), m_nPort);
    return url;
}

void CFakeRouter::SetReply(const CString& action, const RouterReply& reply)
{
    m_responders.erase(action.str());
    m_replies[action.str()] = reply;
}

void CFakeRouter::SetReply(const CString& action, int nCall, const RouterReply& reply)
{
    m_callReplies[{action.str(), nCall}] = reply;
}

void CFakeRouter::StopListening()
{
    m_pListener->Close();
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

int CFakeRouter::RequestCount(const CString& action) const
{
    const auto it = m_callCounts.find(action.str());
    return it == m_callCounts.end() ? 0 : it->second;
}

void CFakeRouter::NoteMappingRequest(const std::string& action, const std::string& request, const RouterReply& reply,
                                     const CString& peer)
{
    if (!KeepsMappings())
        return;
    std::pair<unsigned, bool> mapping = MappingOf(request);
    if (action == "AddAnyPortMapping") {
        std::string text;
        for (const CString& chunk : reply.chunks)
            text += chunk.str();
        if (const unsigned long nReserved = std::strtoul(ElementText(text, "NewReservedPort").c_str(), nullptr, 10))
            mapping.first = static_cast<unsigned>(nReserved);
    }
    if (action == "AddPortMapping" || action == "AddAnyPortMapping") {
        // An add that names no client maps for the host that sent it, as routers do.
        std::string client = ElementText(request, "NewInternalClient");
        if (client.empty())
            client = peer.str();
        m_held[mapping] = {client, ElementText(request, "NewPortMappingDescription")};
    }
    else if (action == "DeletePortMapping")
        m_held.erase(mapping);
}

void CFakeRouter::SetResponder(const CString& action, Responder responder)
{
    m_replies.erase(action.str());
    std::erase_if(m_callReplies, [&](const auto& entry) { return entry.first.first == action.str(); });
    m_responders[action.str()] = std::move(responder);
}

RouterReply CFakeRouter::ReplyFor(const CString& action, const std::string& request, const Responder*& pResponder)
{
    pResponder = nullptr;
    const bool bLookUp = action.str() == kLookUpAction;
    const auto held = bLookUp ? m_held.find(MappingOf(request)) : m_held.end();
    if (m_unheldLookUp && bLookUp && held == m_held.end())
        return *m_unheldLookUp;
    if (bLookUp && held != m_held.end() && m_heldLookUp && m_callReplies.count({action.str(), m_callCounts[action.str()]}) == 0 &&
        m_replies.count(action.str()) == 0) {
        ++m_callCounts[action.str()];
        return m_heldLookUp(CString(held->second.first), CString(held->second.second));
    }
    const int nCall = m_callCounts[action.str()]++;
    if (auto it = m_callReplies.find({action.str(), nCall}); it != m_callReplies.end())
        return it->second;
    if (auto it = m_responders.find(action.str()); it != m_responders.end()) {
        pResponder = &it->second;
        return RouterReply{};
    }
    if (auto it = m_replies.find(action.str()); it != m_replies.end())
        return it->second;
    return RouterReply{}; // no reply: the connection stays open and silent
}

void CFakeRouter::DropFinishedConnections()
{
    // Only here, in the listener's handler, is no connection's handler on the stack.
    std::erase_if(m_connections, [](const auto& pConnection) { return pConnection->IsFinished(); });
}

void CFakeRouter::AcceptConnections()
{
    DropFinishedConnections();
    for (;;) {
        auto pConnection = std::make_unique<CConnection>(*this);
        if (!m_pListener->Accept(*pConnection))
            return;
        m_connections.push_back(std::move(pConnection));
    }
}
