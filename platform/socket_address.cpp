/*
 * Converts IPv4 and IPv6 addresses between text, raw bytes and the system's sockaddr structures,
 * with one value type in the middle. The factories start from a default IPv4 object and change the
 * family only for IPv6, so an IPv4 value keeps its last twelve bytes and its scope at zero.
 * Equality and the any-address test depend on that. Address bytes stay in network order
 * throughout, while the port is held in host order and swapped only at the sockaddr boundary.
 */
#include "platform/socket_address.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <net/if.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

CSocketAddress CSocketAddress::Any(int nFamily, UINT nPort)
{
    // Any family other than AF_INET6 falls back to IPv4. SetPort keeps the low 16 bits, so 65536
    // becomes port 0.
    CSocketAddress address;
    address.m_nFamily = nFamily == AF_INET6 ? AF_INET6 : AF_INET;
    address.SetPort(nPort);
    return address;
}

CSocketAddress CSocketAddress::FromIPv4(std::uint32_t nAddress, UINT nPort)
{
    CSocketAddress address;
    std::memcpy(address.m_bytes.data(), &nAddress, sizeof nAddress);
    address.SetPort(nPort);
    return address;
}

CSocketAddress CSocketAddress::FromIPv6(const std::array<std::uint8_t, 16>& bytes, UINT nPort)
{
    CSocketAddress address;
    address.m_nFamily = AF_INET6;
    address.m_bytes = bytes;
    address.SetPort(nPort);
    return address;
}

namespace {
// An interface's number, or its name; 0 when neither.
std::uint32_t ScopeOf(const std::string& scope)
{
    if (scope.empty())
        return 0;
    // A single non-digit makes the whole text an interface name; if_nametoindex returns 0 when no
    // interface has it.
    if (scope.find_first_not_of("0123456789") != std::string::npos)
        return if_nametoindex(scope.c_str());
    // Ten digits are enough for the largest 32-bit number, 4294967295, and the limit keeps stoull
    // from throwing on overflow. A ten-digit value such as 9999999999 still gets through here and
    // is turned into 0 by the range check below.
    if (scope.size() > 10)
        return 0;
    const unsigned long long nScope = std::stoull(scope);
    return nScope > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(nScope);
}
} // namespace

std::optional<CSocketAddress> CSocketAddress::Parse(const char* pszText, UINT nPort)
{
    if (!pszText)
        return std::nullopt;
    CSocketAddress address;
    address.SetPort(nPort);
    in_addr inet{};
    if (inet_pton(AF_INET, pszText, &inet) == 1) {
        std::memcpy(address.m_bytes.data(), &inet, sizeof inet);
        return address;
    }
    const std::string text(pszText);
    const std::size_t nPercent = text.find('%');
    in6_addr inet6{};
    // Without a '%', nPercent is npos and substr yields the whole text. The scope is cut off first
    // because inet_pton takes only the bare address.
    if (inet_pton(AF_INET6, text.substr(0, nPercent).c_str(), &inet6) != 1)
        return std::nullopt;
    address.m_nFamily = AF_INET6;
    std::memcpy(address.m_bytes.data(), &inet6, sizeof inet6);
    if (nPercent != std::string::npos) {
        address.m_nScopeId = ScopeOf(text.substr(nPercent + 1));
        // Zero means "no scope" in this class, so an empty, zero or unknown scope after '%'
        // rejects the whole text.
        if (address.m_nScopeId == 0)
            return std::nullopt;
    }
    return address;
}

std::optional<CSocketAddress> CSocketAddress::FromSockaddr(const void* pAddress, int nLength)
{
    sockaddr_storage storage{};
    if (!pAddress || nLength < static_cast<int>(sizeof(sockaddr_in)) || nLength > static_cast<int>(sizeof storage))
        return std::nullopt;
    // Copying into local storage lets the fields be read whatever the alignment of the caller's
    // buffer. The length check above bounds this copy.
    std::memcpy(&storage, pAddress, static_cast<std::size_t>(nLength));
    CSocketAddress address;
    if (storage.ss_family == AF_INET) {
        sockaddr_in inet{};
        std::memcpy(&inet, &storage, sizeof inet);
        std::memcpy(address.m_bytes.data(), &inet.sin_addr, sizeof inet.sin_addr);
        address.m_nPort = ntohs(inet.sin_port);
        return address;
    }
    // The first check only guaranteed room for the smaller sockaddr_in, so IPv6 needs its own
    // length test.
    if (storage.ss_family != AF_INET6 || nLength < static_cast<int>(sizeof(sockaddr_in6)))
        return std::nullopt;
    sockaddr_in6 inet6{};
    std::memcpy(&inet6, &storage, sizeof inet6);
    address.m_nFamily = AF_INET6;
    std::memcpy(address.m_bytes.data(), &inet6.sin6_addr, sizeof inet6.sin6_addr);
    address.m_nPort = ntohs(inet6.sin6_port);
    address.m_nScopeId = inet6.sin6_scope_id;
    return address;
}

std::uint32_t CSocketAddress::GetIPv4() const
{
    std::uint32_t nAddress = 0;
    if (!IsIPv6())
        std::memcpy(&nAddress, m_bytes.data(), sizeof nAddress);
    return nAddress;
}

std::array<std::uint8_t, 16> CSocketAddress::GetIPv6() const
{
    return IsIPv6() ? m_bytes : std::array<std::uint8_t, 16>{};
}

std::array<std::uint8_t, 16> CSocketAddress::GetMappedIPv6() const
{
    if (IsIPv6())
        return m_bytes;
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    std::copy_n(m_bytes.begin(), 4, mapped.begin() + 12);
    return mapped;
}

bool CSocketAddress::IsLinkLocal() const
{
    // The prefix is ten bits long, so only the top two bits of the second byte count: fe80 to febf
    // match, fec0 does not.
    return IsIPv6() && m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80;
}

bool CSocketAddress::IsAny() const
{
    // One comparison serves both families; port and scope are ignored.
    return m_bytes == std::array<std::uint8_t, 16>{};
}

CString CSocketAddress::ToString() const
{
    char szText[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(m_nFamily, m_bytes.data(), szText, sizeof szText))
        return CString();
    std::string text = szText;
    // Appended in place: "%" + std::to_string() inserts at the front of a temporary,
    // which GCC 12's optimiser takes for an overlapping copy.
    if (IsIPv6() && m_nScopeId != 0) {
        text += '%';
        text += std::to_string(m_nScopeId);
    }
    return CString(text);
}

int CSocketAddress::ToSockaddr(sockaddr_storage& rStorage) const
{
    // Clears the whole storage, so bytes past the family's structure are zero and nothing stale
    // remains from earlier use.
    std::memset(&rStorage, 0, sizeof rStorage);
    if (!IsIPv6()) {
        sockaddr_in inet{};
        inet.sin_family = AF_INET;
        inet.sin_port = htons(m_nPort);
        std::memcpy(&inet.sin_addr, m_bytes.data(), sizeof inet.sin_addr);
        std::memcpy(&rStorage, &inet, sizeof inet);
        return sizeof inet;
    }
    sockaddr_in6 inet6{};
    inet6.sin6_family = AF_INET6;
    inet6.sin6_port = htons(m_nPort);
    std::memcpy(&inet6.sin6_addr, m_bytes.data(), sizeof inet6.sin6_addr);
    inet6.sin6_scope_id = m_nScopeId;
    std::memcpy(&rStorage, &inet6, sizeof inet6);
    return sizeof inet6;
}
