// CMulticastListener: a UDP socket that hears an IPv4 multicast group on one port, shared
// with whatever else listens there, and hands each datagram with its sender on.
#pragma once

#include "net/datagram_socket.h"

#include <array>
#include <cstdint>

// Closed rather than destroyed when done, as CDatagramSocket is.
class CMulticastListener : private CAsyncSocket {
public:
    // An SSDP NOTIFY is a few hundred bytes; a longer datagram is cut and read as far as it goes.
    static constexpr int kMaxDatagramBytes = 2048;

    explicit CMulticastListener(CDatagramListener& listener) : m_listener(listener) {}

    // Hears pszGroup (dotted) on nPort on the interface of nInterfaceAddress (network
    // order; 0: the system's choice). False when it could not; a socket open already is
    // closed first.
    bool Open(const char* pszGroup, unsigned nPort, std::uint32_t nInterfaceAddress);
    using CAsyncSocket::Close;
    bool IsOpen() const { return m_hSocket != INVALID_SOCKET; }

private:
    void OnReceive(int nErrorCode) override;

    CDatagramListener& m_listener;
    std::array<std::uint8_t, kMaxDatagramBytes> m_buffer{};
};
