// The SSDP answerer's socket: port 1900 on every address, joined to the search group on
// loopback.
#include "tests/support/ssdp_responder.h"

#include "net/destinations.h"
#include "platform/socket_address.h"
#include "tests/support/loopback_network.h"

#include <stdexcept>

class CSsdpResponder::CSocket_ : public CAsyncSocket {
public:
    explicit CSocket_(CSsdpResponder& responder) : m_responder(responder) {}

private:
    void OnReceive(int) override { m_responder.OnReceive(); }

    CSsdpResponder& m_responder;
};

CSsdpResponder::CSsdpResponder(const char* pszAddress, bool bUnicastOnly)
    : m_pSocket(std::make_unique<CSocket_>(*this)), m_strAddress(pszAddress)
{
    const int nOn = 1;
    // Without a namespace: searches sent to a gateway come to the port the engine sends
    // them to, the group's through the loopback network's stand-in.
    const unsigned nPort = UsesLoopbackNetwork() ? EngineDestinations().nGatewaySearchPort : 1900;
    if (UsesLoopbackNetwork() && !bUnicastOnly) {
        // As one bound to port 1900 of every address, it hears a search sent to it too.
        const auto local = CSocketAddress::Parse(pszAddress);
        if (!local || !m_pSocket->Create(CSocketAddress::Any(local->GetFamily()), SOCK_DGRAM, FD_READ) ||
            !m_pSocket->SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) || !m_pSocket->Bind(nPort, pszAddress))
            throw std::runtime_error("SSDP responder: cannot answer from its address");
        CSearchGroup::Get()->Join(this);
        m_bInGroup = true;
        return;
    }
    if (bUnicastOnly) {
        // Left unbound by Create, so that the option comes first: of the address's family.
        const auto local = CSocketAddress::Parse(pszAddress);
        const int nFamily = local ? local->GetFamily() : AF_INET;
        if (!m_pSocket->Create(CSocketAddress::Any(nFamily), SOCK_DGRAM, FD_READ) ||
            !m_pSocket->SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) ||
            !m_pSocket->Bind(nPort, pszAddress))
            throw std::runtime_error("SSDP responder: cannot listen on its search port");
        return;
    }
    ip_mreq membership{};
    inet_pton(AF_INET, "239.255.255.250", &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (!m_pSocket->Create(0, SOCK_DGRAM, FD_READ) || !m_pSocket->SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) ||
        !m_pSocket->Bind(1900) ||
        !m_pSocket->SetSockOpt(IP_ADD_MEMBERSHIP, &membership, sizeof membership, IPPROTO_IP))
        throw std::runtime_error("SSDP responder: cannot listen on port 1900");
    if (m_strAddress != "127.0.0.1") {
        m_pAnswerSocket = std::make_unique<CAsyncSocket>();
        if (!m_pAnswerSocket->Create(0, SOCK_DGRAM, 0, pszAddress))
            throw std::runtime_error("SSDP responder: cannot answer from its address");
    }
}

CSsdpResponder::~CSsdpResponder()
{
    if (m_bInGroup)
        CSearchGroup::Get()->Leave(this);
}

void CSsdpResponder::AddAnswer(const CString& datagram)
{
    m_answers.push_back(datagram);
}

void CSsdpResponder::OnReceive()
{
    char buffer[65536];
    CString searcher;
    UINT nSearcherPort = 0;
    const int nRead = m_pSocket->ReceiveFrom(buffer, sizeof buffer, searcher, nSearcherPort);
    if (nRead >= 0)
        OnSearch(CString(buffer, static_cast<std::size_t>(nRead)), searcher, nSearcherPort);
}

void CSsdpResponder::OnSearch(const CString& search, const CString& searcher, unsigned nSearcherPort)
{
    m_searches.push_back(search);
    m_searchers.push_back(searcher);
    m_nSearcherPort = nSearcherPort;
    if (!m_strAnsweredSearch.IsEmpty() && m_searches.back().str().find(m_strAnsweredSearch.str()) == std::string::npos)
        return;
    CAsyncSocket& answerSocket = m_pAnswerSocket ? *m_pAnswerSocket : *m_pSocket;
    for (const CString& answer : m_answers)
        answerSocket.SendTo(answer.GetString(), answer.GetLength(), nSearcherPort, searcher);
}

void CSsdpResponder::SendToLastSearcher(const CString& datagram)
{
    CAsyncSocket& answerSocket = m_pAnswerSocket ? *m_pAnswerSocket : *m_pSocket;
    answerSocket.SendTo(datagram.GetString(), datagram.GetLength(), m_nSearcherPort, "127.0.0.1");
}

CString SsdpAnswer(const CString& url, const char* pszServiceType)
{
    return CString("HTTP/1.1 200 OK\r\n"
                   "CACHE-CONTROL: max-age=120\r\n"
                   "ST: ") + pszServiceType + "\r\n"
           "USN: uuid:fa4e1d2c-0000-4000-8000-000000000001::" + pszServiceType + "\r\n"
           "EXT:\r\n"
           "SERVER: Linux/6.1 UPnP/1.1 FakeGateway/1.0\r\n"
           "LOCATION: http://" + url + "\r\n\r\n";
}
