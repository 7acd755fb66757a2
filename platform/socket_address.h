// CSocketAddress: an IPv4 or IPv6 address with a port and, for IPv6, a scope (the
// interface of a link-local address); to and from text and the system's sockaddr forms.
#pragma once

#include "platform/string.h"
#include "platform/types.h"

#ifdef _WIN32
#include "platform/win32/socket_names.h"
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <cstdint>
#include <optional>

class CSocketAddress {
public:
    // IPv4's any address, port 0.
    CSocketAddress() = default;
    // The any address of AF_INET or AF_INET6.
    static CSocketAddress Any(int nFamily, UINT nPort = 0);
    // nAddress in network byte order.
    static CSocketAddress FromIPv4(std::uint32_t nAddress, UINT nPort = 0);
    static CSocketAddress FromIPv6(const std::array<std::uint8_t, 16>& bytes, UINT nPort = 0);
    // A dotted IPv4 address, or an IPv6 one with an optional "%scope" (an interface's
    // number or name); nullopt for anything else, host names included.
    static std::optional<CSocketAddress> Parse(const char* pszText, UINT nPort = 0);
    // nullopt unless pAddress holds an IPv4 or IPv6 sockaddr in nLength bytes.
    static std::optional<CSocketAddress> FromSockaddr(const void* pAddress, int nLength);

    int GetFamily() const { return m_nFamily; }
    bool IsIPv6() const { return m_nFamily == AF_INET6; }
    UINT GetPort() const { return m_nPort; }
    void SetPort(UINT nPort) { m_nPort = static_cast<std::uint16_t>(nPort); }
    std::uint32_t GetScopeId() const { return m_nScopeId; }
    void SetScopeId(std::uint32_t nScopeId) { m_nScopeId = nScopeId; }
    // Network byte order; 0 for IPv6.
    std::uint32_t GetIPv4() const;
    // Network byte order; all zero for IPv4.
    std::array<std::uint8_t, 16> GetIPv6() const;
    // Network byte order: IPv6 as it is, IPv4 as ::ffff:a.b.c.d, the one form of an
    // address in protocols that carry either.
    std::array<std::uint8_t, 16> GetMappedIPv6() const;
    // fe80::/10, which means something only with its scope.
    bool IsLinkLocal() const;
    bool IsAny() const;

    // The address without its port: IPv4 dotted as inet_ntoa writes it, IPv6 in its short
    // form followed by "%" and the scope's number when there is one.
    CString ToString() const;
    // Returns the length of the family's sockaddr written into rStorage.
    int ToSockaddr(sockaddr_storage& rStorage) const;

    bool operator==(const CSocketAddress&) const = default;

private:
    int m_nFamily = AF_INET;
    // IPv4 in the first four bytes, network byte order.
    std::array<std::uint8_t, 16> m_bytes{};
    std::uint16_t m_nPort = 0;
    std::uint32_t m_nScopeId = 0;
};
