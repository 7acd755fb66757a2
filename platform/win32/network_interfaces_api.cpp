// The networks and IPv6 addresses from GetAdaptersAddresses, the default gateways from the
// IP forwarding table.
#include "platform/network_interfaces_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace SystemNetworks {
std::uint32_t MaskOfPrefix(unsigned nPrefix)
{
    const std::uint32_t nHostMask = nPrefix == 0 ? 0 : (nPrefix >= 32 ? 0xffffffffu : ~(0xffffffffu >> nPrefix));
    return htonl(nHostMask);
}

// The adapters with their addresses of one family; empty when the system cannot say.
std::vector<unsigned char> AdapterAddresses(ULONG nFamily)
{
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list can grow between the sizing call and the real one, so ask until it fits.
    ULONG nSize = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG nResult = ERROR_BUFFER_OVERFLOW;
    for (int nTry = 0; nTry < 3 && nResult == ERROR_BUFFER_OVERFLOW; ++nTry) {
        buffer.resize(nSize);
        nResult = ::GetAdaptersAddresses(nFamily, kFlags, nullptr,
                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &nSize);
    }
    if (nResult != NO_ERROR)
        buffer.clear();
    return buffer;
}

const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::vector<unsigned char>& buffer)
{
    return buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
}

std::vector<LocalNetwork> ReadNetworks()
{
    std::vector<LocalNetwork> networks;
    const std::vector<unsigned char> buffer = AdapterAddresses(AF_INET);
    for (auto* pAdapter = FirstAdapter(buffer); pAdapter; pAdapter = pAdapter->Next) {
        if (pAdapter->OperStatus != IfOperStatusUp || pAdapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (auto* pUnicast = pAdapter->FirstUnicastAddress; pUnicast; pUnicast = pUnicast->Next) {
            const sockaddr* pAddress = pUnicast->Address.lpSockaddr;
            if (!pAddress || pAddress->sa_family != AF_INET)
                continue;
            LocalNetwork network;
            network.nAddress = reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr.s_addr;
            network.nMask = MaskOfPrefix(pUnicast->OnLinkPrefixLength);
            network.nInterfaceIndex = pAdapter->IfIndex;
            network.bMulticast = (pAdapter->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
            networks.push_back(network);
        }
    }
    return networks;
}

CString Utf8(const wchar_t* pszText)
{
    CString text;
    const int nBytes = pszText ? ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (nBytes <= 1)
        return text;
    std::string bytes(static_cast<std::size_t>(nBytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, bytes.data(), nBytes, nullptr, nullptr);
    bytes.pop_back();
    text = bytes.c_str();
    return text;
}

// Wine leaves Ipv6IfIndex at 0 on every adapter; the address would then count as none of
// this PC's, and requests for its pinhole would leave from whatever address the system
// picks. IfIndex names the same interface.
unsigned InterfaceIndexV6(const IP_ADAPTER_ADDRESSES& adapter)
{
    return adapter.Ipv6IfIndex != 0 ? adapter.Ipv6IfIndex : adapter.IfIndex;
}

std::vector<LocalAddressV6> ReadAddressesV6()
{
    std::vector<LocalAddressV6> addresses;
    const std::vector<unsigned char> buffer = AdapterAddresses(AF_INET6);
    for (auto* pAdapter = FirstAdapter(buffer); pAdapter; pAdapter = pAdapter->Next) {
        if (pAdapter->OperStatus != IfOperStatusUp || pAdapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (auto* pUnicast = pAdapter->FirstUnicastAddress; pUnicast; pUnicast = pUnicast->Next) {
            const sockaddr* pAddress = pUnicast->Address.lpSockaddr;
            if (!pAddress || pAddress->sa_family != AF_INET6 || pUnicast->DadState != IpDadStatePreferred)
                continue;
            // A copy: older MinGW headers take the address as non-const.
            in6_addr inet6 = reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr;
            char szText[INET6_ADDRSTRLEN] = {};
            if (!::inet_ntop(AF_INET6, &inet6, szText, sizeof szText))
                continue;
            std::array<std::uint8_t, 16> bytes{};
            std::memcpy(bytes.data(), &inet6, bytes.size());
            LocalAddressV6 address;
            address.strAddress = szText;
            address.nInterfaceIndex = InterfaceIndexV6(*pAdapter);
            address.strInterfaceName = Utf8(pAdapter->FriendlyName);
            address.bTemporary = pUnicast->SuffixOrigin == IpSuffixOriginRandom;
            address.bGlobal = IsGlobalIpv6(bytes);
            addresses.push_back(address);
        }
    }
    return addresses;
}

std::vector<std::uint32_t> ReadGateways()
{
    std::vector<std::uint32_t> gateways;
    MIB_IPFORWARD_TABLE2* pTable = nullptr;
    if (::GetIpForwardTable2(AF_INET, &pTable) != NO_ERROR)
        return gateways;
    for (ULONG n = 0; n < pTable->NumEntries; ++n) {
        const MIB_IPFORWARD_ROW2& row = pTable->Table[n];
        if (row.DestinationPrefix.PrefixLength != 0 || row.NextHop.si_family != AF_INET)
            continue;
        const std::uint32_t nGateway = row.NextHop.Ipv4.sin_addr.s_addr;
        bool bKnown = nGateway == 0;
        for (std::uint32_t nSeen : gateways)
            bKnown = bKnown || nSeen == nGateway;
        if (!bKnown)
            gateways.push_back(nGateway);
    }
    ::FreeMibTable(pTable);
    return gateways;
}

// The interface's name stays when its index changes with a reboot.
CString InterfaceName(NET_IFINDEX nInterface)
{
    NET_LUID luid{};
    char szName[IF_MAX_STRING_SIZE + 1] = {};
    if (::ConvertInterfaceIndexToLuid(nInterface, &luid) != NO_ERROR ||
        ::ConvertInterfaceLuidToNameA(&luid, szName, sizeof szName) != NO_ERROR)
        return CString();
    return CString(szName);
}

// The neighbour table's entry for the gateway on its interface, once resolved.
CString LinkAddressOf(std::uint32_t nGateway, NET_IFINDEX nInterface)
{
    MIB_IPNET_TABLE2* pTable = nullptr;
    if (::GetIpNetTable2(AF_INET, &pTable) != NO_ERROR)
        return CString();
    CString linkAddress;
    for (ULONG n = 0; n < pTable->NumEntries; ++n) {
        const MIB_IPNET_ROW2& row = pTable->Table[n];
        if (row.InterfaceIndex != nInterface || row.Address.Ipv4.sin_addr.s_addr != nGateway ||
            row.State == NlnsUnreachable || row.State == NlnsIncomplete || row.PhysicalAddressLength == 0)
            continue;
        for (ULONG nByte = 0; nByte < row.PhysicalAddressLength; ++nByte) {
            char szByte[4];
            std::snprintf(szByte, sizeof szByte, nByte == 0 ? "%02x" : ":%02x", row.PhysicalAddress[nByte]);
            linkAddress += szByte;
        }
        break;
    }
    ::FreeMibTable(pTable);
    return linkAddress;
}

std::optional<DefaultRoute> ReadDefaultRoute()
{
    MIB_IPFORWARD_TABLE2* pTable = nullptr;
    if (::GetIpForwardTable2(AF_INET, &pTable) != NO_ERROR)
        return std::nullopt;
    std::optional<DefaultRoute> route;
    for (ULONG n = 0; n < pTable->NumEntries && !route; ++n) {
        const MIB_IPFORWARD_ROW2& row = pTable->Table[n];
        const std::uint32_t nGateway = row.NextHop.Ipv4.sin_addr.s_addr;
        if (row.DestinationPrefix.PrefixLength != 0 || row.NextHop.si_family != AF_INET || nGateway == 0)
            continue;
        route = DefaultRoute{InterfaceName(row.InterfaceIndex), nGateway, LinkAddressOf(nGateway, row.InterfaceIndex)};
    }
    ::FreeMibTable(pTable);
    return route;
}

std::vector<GatewayV6> ReadGatewaysV6()
{
    std::vector<GatewayV6> gateways;
    MIB_IPFORWARD_TABLE2* pTable = nullptr;
    if (::GetIpForwardTable2(AF_INET6, &pTable) != NO_ERROR)
        return gateways;
    for (ULONG n = 0; n < pTable->NumEntries; ++n) {
        const MIB_IPFORWARD_ROW2& row = pTable->Table[n];
        if (row.DestinationPrefix.PrefixLength != 0 || row.NextHop.si_family != AF_INET6)
            continue;
        // A copy: older MinGW headers take the address as non-const.
        in6_addr nextHop = row.NextHop.Ipv6.sin6_addr;
        char szText[INET6_ADDRSTRLEN] = {};
        if (IN6_IS_ADDR_UNSPECIFIED(&nextHop) || !::inet_ntop(AF_INET6, &nextHop, szText, sizeof szText))
            continue;
        GatewayV6 gateway;
        gateway.strAddress = szText;
        gateway.nInterfaceIndex = row.InterfaceIndex;
        bool bKnown = false;
        for (const GatewayV6& seen : gateways)
            bKnown = bKnown || (seen.strAddress == gateway.strAddress && seen.nInterfaceIndex == gateway.nInterfaceIndex);
        if (!bKnown)
            gateways.push_back(gateway);
    }
    ::FreeMibTable(pTable);
    return gateways;
}

// A connected datagram socket sends nothing; it only asks the routing table.
std::uint32_t SourceAddressFor(std::uint32_t nDestination, unsigned short nPort)
{
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    std::uint32_t nSource = 0;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s != INVALID_SOCKET) {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(nPort);
        remote.sin_addr.s_addr = nDestination;
        sockaddr_in local{};
        int nLength = sizeof local;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &nLength) == 0)
            nSource = local.sin_addr.s_addr;
        ::closesocket(s);
    }
    ::WSACleanup();
    return nSource;
}
} // namespace SystemNetworks
