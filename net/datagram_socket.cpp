#include "net/datagram_socket.h"

bool CDatagramSocket::Open(const CSocketAddress& localAddress)
{
    return Create(localAddress, SOCK_DGRAM, FD_READ) != FALSE;
}

bool CDatagramSocket::OpenGroup(const char* pszGroup, unsigned nPort, std::uint32_t nInterfaceAddress)
{
    Close();
    const auto group = CSocketAddress::Parse(pszGroup);
    if (!group || group->IsIPv6())
        return false;
    const int nOn = 1;
    if ((ntohl(group->GetIPv4()) >> 28) != 0xE) {
        if (!Create(CSocketAddress::Any(AF_INET), SOCK_DGRAM, FD_READ) ||
            !SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) || !Bind(CSocketAddress::FromIPv4(group->GetIPv4(), nPort))) {
            Close();
            return false;
        }
        return true;
    }
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = group->GetIPv4();
    membership.imr_interface.s_addr = nInterfaceAddress;
    // Left unbound by Create so that the option comes first: the router's own daemon, or
    // another program on this PC, may hear the same port.
    if (!Create(CSocketAddress::Any(AF_INET), SOCK_DGRAM, FD_READ) ||
        !SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn) || !Bind(CSocketAddress::Any(AF_INET, nPort)) ||
        !SetSockOpt(IP_ADD_MEMBERSHIP, &membership, sizeof membership, IPPROTO_IP)) {
        Close();
        return false;
    }
    return true;
}

bool CDatagramSocket::SendTo(std::span<const std::uint8_t> datagram, const CSocketAddress& remoteAddress)
{
    const int nLength = static_cast<int>(datagram.size());
    return CAsyncSocket::SendTo(datagram.data(), nLength, remoteAddress) == nLength;
}

void CDatagramSocket::OnReceive(int)
{
    CSocketAddress sender;
    const int nRead = ReceiveFrom(m_buffer.data(), kMaxDatagramBytes, sender);
    if (nRead < 0)
        return;
    m_listener.OnDatagram(std::span<const std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(nRead)), sender);
}
