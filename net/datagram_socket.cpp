#include "net/datagram_socket.h"

bool CDatagramSocket::Open(const CSocketAddress& localAddress)
{
    return Create(localAddress, SOCK_DGRAM, FD_READ) != FALSE;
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
