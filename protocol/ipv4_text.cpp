#include "protocol/ipv4_text.h"

#include <cstdio>
#include <cstring>

namespace {
struct AddressRange {
    std::uint32_t nFirst;
    unsigned nPrefixBits;
};

constexpr AddressRange kNotPublic[] = {
    {0x00000000u, 32}, // 0.0.0.0: no address at all
    {0x0A000000u, 8},  // 10.0.0.0/8
    {0x64400000u, 10}, // 100.64.0.0/10, shared by carrier-grade NAT
    {0xA9FE0000u, 16}, // 169.254.0.0/16, link-local: the router found no DHCP server
    {0xAC100000u, 12}, // 172.16.0.0/12
    {0xC0A80000u, 16}, // 192.168.0.0/16
};
} // namespace

bool ParseDottedIpv4(const char* pszText, std::uint32_t& nAddress)
{
    std::uint32_t nValue = 0;
    const char* p = pszText;
    for (int nPart = 0; nPart < 4; ++nPart) {
        if (nPart > 0 && *p++ != '.')
            return false;
        unsigned nNumber = 0;
        int nDigits = 0;
        for (; *p >= '0' && *p <= '9' && nDigits < 3; ++p, ++nDigits)
            nNumber = nNumber * 10 + static_cast<unsigned>(*p - '0');
        if (nDigits == 0 || nNumber > 255)
            return false;
        nValue = (nValue << 8) | nNumber;
    }
    if (*p != '\0')
        return false;
    nAddress = nValue;
    return true;
}

bool IsPublicIpv4(const char* pszText)
{
    std::uint32_t nAddress = 0;
    if (!ParseDottedIpv4(pszText, nAddress))
        return false;
    for (const AddressRange& range : kNotPublic) {
        const std::uint32_t nMask = range.nPrefixBits == 0 ? 0 : ~0u << (32 - range.nPrefixBits);
        if ((nAddress & nMask) == range.nFirst)
            return false;
    }
    return true;
}

bool ParseNetworkIpv4(const char* pszText, std::uint32_t& nNetworkOrder)
{
    std::uint32_t nHostOrder = 0;
    if (!ParseDottedIpv4(pszText, nHostOrder))
        return false;
    const unsigned char bytes[4] = {static_cast<unsigned char>(nHostOrder >> 24),
                                    static_cast<unsigned char>(nHostOrder >> 16),
                                    static_cast<unsigned char>(nHostOrder >> 8), static_cast<unsigned char>(nHostOrder)};
    std::memcpy(&nNetworkOrder, bytes, sizeof bytes);
    return true;
}

CString NetworkIpv4Text(std::uint32_t nNetworkOrder)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &nNetworkOrder, sizeof bytes);
    char szText[16];
    std::snprintf(szText, sizeof szText, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return szText;
}

std::uint32_t HostOrderIpv4(std::uint32_t nNetworkOrder)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &nNetworkOrder, sizeof bytes);
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::uint32_t NetworkOrderIpv4(std::uint32_t nHostOrder)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(nHostOrder >> 24),
                                    static_cast<unsigned char>(nHostOrder >> 16),
                                    static_cast<unsigned char>(nHostOrder >> 8), static_cast<unsigned char>(nHostOrder)};
    std::uint32_t nNetworkOrder = 0;
    std::memcpy(&nNetworkOrder, bytes, sizeof bytes);
    return nNetworkOrder;
}
