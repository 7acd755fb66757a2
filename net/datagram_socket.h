// CDatagramSocket: the UDP socket PCP and NAT-PMP go over, and that hears the routers'
// announcements. It sends datagrams to an address and port, and hands each datagram
// received, whole, with its sender, to its listener.
#pragma once

#include "platform/socket.h"
#include "platform/socket_address.h"

#include <array>
#include <cstdint>
#include <span>

class CDatagramListener {
public:
    // sender carries the port the datagram came from.
    virtual void OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender) = 0;

protected:
    ~CDatagramListener() = default;
};

// Closed rather than destroyed when done: the listener's handler may be what ends the
// exchange, and it runs inside this socket's receive.
class CDatagramSocket : private CAsyncSocket {
public:
    // The largest PCP message (RFC 6887 section 7); a longer datagram is a failed read
    // and is dropped.
    static constexpr int kMaxDatagramBytes = 1100;

    explicit CDatagramSocket(CDatagramListener& listener) : m_listener(listener) {}

    // Of localAddress's family, and bound to it unless it is the any address with port 0,
    // which leaves the system to choose. False when a socket is open already.
    bool Open(const CSocketAddress& localAddress);
    // Hears the IPv4 multicast group pszGroup (dotted) on nPort, a port shared with whatever
    // else listens there, on the interface of nInterfaceAddress (network order; 0: the
    // system's choice). False when it could not; a socket open already is closed first.
    // A unicast address in place of the group (a test's loopback one) is simply bound.
    bool OpenGroup(const char* pszGroup, unsigned nPort, std::uint32_t nInterfaceAddress);
    bool IsOpen() const { return m_hSocket != INVALID_SOCKET; }
    using CAsyncSocket::Close;
    // False when the datagram did not go out; a lost datagram is the caller's to repeat.
    bool SendTo(std::span<const std::uint8_t> datagram, const CSocketAddress& remoteAddress);

private:
    void OnReceive(int nErrorCode) override;

    CDatagramListener& m_listener;
    std::array<std::uint8_t, kMaxDatagramBytes> m_buffer{};
};
