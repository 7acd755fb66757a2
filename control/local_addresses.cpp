#include "control/local_addresses.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kMaxAddresses = 10;

struct AddressRange {
    std::uint32_t nFirst;
    std::uint32_t nPrefixBits;
};

// The private ranges of RFC 1918, as host-order values.
constexpr AddressRange kPrivateRanges[] = {
    {0x0A000000u, 8},   // 10.0.0.0/8
    {0xAC100000u, 12},  // 172.16.0.0/12
    {0xC0A80000u, 16},  // 192.168.0.0/16
};

std::uint32_t HostOrder(std::uint32_t nNetworkOrder)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &nNetworkOrder, sizeof bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

bool IsPrivateAddress(std::uint32_t nNetworkOrder)
{
    const std::uint32_t nAddress = HostOrder(nNetworkOrder);
    return std::any_of(std::begin(kPrivateRanges), std::end(kPrivateRanges), [nAddress](const AddressRange& range) {
        const std::uint32_t nMask = ~0u << (32 - range.nPrefixBits);
        return (nAddress & nMask) == range.nFirst;
    });
}
} // namespace

CString DottedAddress(std::uint32_t nNetworkOrder)
{
    const std::uint32_t nAddress = HostOrder(nNetworkOrder);
    CString text;
    text.Format("%u.%u.%u.%u", nAddress >> 24, (nAddress >> 16) & 0xFF, (nAddress >> 8) & 0xFF, nAddress & 0xFF);
    return text;
}

CStringArray LocalAddressList(const std::vector<std::uint32_t>& hostEntry)
{
    CStringArray list;
    const std::size_t nCount = std::min(hostEntry.size(), kMaxAddresses);
    for (std::size_t i = 0; i < nCount; ++i) {
        if (IsPrivateAddress(hostEntry[i]))
            list.InsertAt(0, DottedAddress(hostEntry[i]));
        else
            list.Add(DottedAddress(hostEntry[i]));
    }
    return list;
}

CStringArray AddressBoxList(const std::vector<std::uint32_t>& hostEntry, const std::vector<LocalAddressV6>& addressesV6)
{
    CStringArray list = LocalAddressList(hostEntry);
    // A stable address is the one a forwarding should name: a temporary one is replaced
    // within a day or so, and the pinhole for it then leads nowhere.
    for (const bool bTemporary : {false, true}) {
        for (const LocalAddressV6& address : addressesV6) {
            if (address.bGlobal && address.bTemporary == bTemporary)
                list.Add(address.strAddress);
        }
    }
    return list;
}

CString PublicIpv6Address(const std::vector<LocalAddressV6>& addressesV6)
{
    for (const bool bTemporary : {false, true}) {
        for (const LocalAddressV6& address : addressesV6) {
            if (address.bGlobal && address.bTemporary == bTemporary)
                return address.strAddress;
        }
    }
    return CString();
}

unsigned InterfaceOfLocalIpv6(const std::vector<LocalAddressV6>& addressesV6, const CString& address)
{
    for (const LocalAddressV6& local : addressesV6) {
        if (local.strAddress == address)
            return local.nInterfaceIndex;
    }
    return 0;
}

std::vector<CSocketAddress> Ipv6GatewaysOn(const std::vector<GatewayV6>& gateways, unsigned nInterface, unsigned nPort)
{
    std::vector<CSocketAddress> addresses;
    for (const GatewayV6& gateway : gateways) {
        auto address = CSocketAddress::Parse(gateway.strAddress, nPort);
        if (!address || (nInterface != 0 && gateway.nInterfaceIndex != nInterface))
            continue;
        if (address->IsLinkLocal())
            address->SetScopeId(gateway.nInterfaceIndex);
        addresses.push_back(*address);
    }
    return addresses;
}
