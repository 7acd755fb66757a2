// The SSDP answerer's socket: port 1900 on every address, joined to the search group on
// loopback.
#include "tests/support/ssdp_responder.h"

#include "platform/socket_address.h"

#include <stdexcept>

class CSsdpResponder::CSocket_ : public CAsyncSocket {
public:
    explicit CSocket_(CSsdpResponder& responder) : m_responder(responder) {}

private:
    void OnReceive(int) override { m_responder.OnSearch(); }

    CSsdpResponder& m_responder;
};

CSsdpResponder::CSsdpResponder(const char* pszAddress, bool bUnicastOnly)
    : m_pSocket(std::make_unique<CSocket_>(*this)), m_strAddress(pszAddress)
{
    const int nOn = 1;
    if (bUnicastOnly) {
        // Left unbound by Create, so that the option comes first: of the address's family.
        const auto local = CSocketAddress::Parse(pszAddress);
        const int nFamily = local ? local->GetFamily() : AF_INET;
        if (!m_pSocket->Create(CSocketAddress::Any(nFamily), SOCK_DGRAM, FD_READ) ||
            !m_pSocket->SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) ||
            !m_pSocket->Bind(1900, pszAddress))
            throw std::runtime_error("SSDP responder: cannot listen on port 1900");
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

CSsdpResponder::~CSsdpResponder() = default;

void CSsdpResponder::AddAnswer(const CString& datagram)
{
    m_answers.push_back(datagram);
}

void CSsdpResponder::OnSearch()
{
    char buffer[65536];
    CString searcher;
    UINT nSearcherPort = 0;
    const int nRead = m_pSocket->ReceiveFrom(buffer, sizeof buffer, searcher, nSearcherPort);
    if (nRead < 0)
        return;
    m_searches.emplace_back(buffer, static_cast<std::size_t>(nRead));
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
