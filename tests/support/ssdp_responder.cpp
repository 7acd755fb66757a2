// The SSDP answerer's socket: port 1900 on every address, joined to the search group on
// loopback.
#include "support/ssdp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

CSsdpResponder::CSsdpResponder()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1900);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    ::inet_pton(AF_INET, "239.255.255.250", &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("SSDP responder: cannot listen on port 1900");
    }
    m_watchId = CEventLoop::Current().Watch(m_fd, this);
    CEventLoop::Current().SetInterest(m_watchId, true, false);
}

CSsdpResponder::~CSsdpResponder()
{
    CEventLoop::Current().Unwatch(m_watchId);
    ::close(m_fd);
}

void CSsdpResponder::AddAnswer(const CString& datagram)
{
    m_answers.push_back(datagram);
}

void CSsdpResponder::OnReadable()
{
    char buffer[65536];
    sockaddr_in searcher{};
    socklen_t nLength = sizeof searcher;
    const ssize_t nRead = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&searcher), &nLength);
    if (nRead < 0)
        return;
    m_searches.emplace_back(buffer, static_cast<std::size_t>(nRead));
    m_nSearcherPort = ntohs(searcher.sin_port);
    if (!m_strAnsweredSearch.IsEmpty() && m_searches.back().str().find(m_strAnsweredSearch.str()) == std::string::npos)
        return;
    for (const CString& answer : m_answers) {
        ::sendto(m_fd, answer.GetString(), static_cast<std::size_t>(answer.GetLength()), 0,
                 reinterpret_cast<sockaddr*>(&searcher), nLength);
    }
}

void CSsdpResponder::SendToLastSearcher(const CString& datagram)
{
    sockaddr_in searcher{};
    searcher.sin_family = AF_INET;
    searcher.sin_port = htons(static_cast<std::uint16_t>(m_nSearcherPort));
    searcher.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(m_fd, datagram.GetString(), static_cast<std::size_t>(datagram.GetLength()), 0,
             reinterpret_cast<sockaddr*>(&searcher), sizeof searcher);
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
