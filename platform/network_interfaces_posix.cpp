// The networks from getifaddrs, the default gateways from the kernel's routing tables,
// the IPv6 addresses' states from /proc/net/if_inet6.
#include "platform/network_interfaces_system.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace SystemNetworks {
std::vector<LocalNetwork> ReadNetworks()
{
    std::vector<LocalNetwork> networks;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return networks;
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_netmask)
            continue;
        if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        LocalNetwork network;
        network.nAddress = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        network.nMask = reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
        network.nInterfaceIndex = ::if_nametoindex(p->ifa_name);
        network.bMulticast = (p->ifa_flags & IFF_MULTICAST) != 0;
        networks.push_back(network);
    }
    ::freeifaddrs(pList);
    return networks;
}

// /proc/net/route: one line a route, addresses as host-order hex of the network-order
// value. Each default route through a gateway, in the kernel's order, until use says stop.
void ForEachDefaultRoute(const std::function<bool(const char* pszInterface, std::uint32_t nGateway)>& use)
{
    std::FILE* pFile = std::fopen("/proc/net/route", "re");
    if (!pFile)
        return;
    char szLine[512];
    bool bHeader = true;
    while (std::fgets(szLine, sizeof szLine, pFile)) {
        if (bHeader) {
            bHeader = false;
            continue;
        }
        char szName[64];
        unsigned nDestination = 0;
        unsigned nGateway = 0;
        unsigned nFlags = 0;
        unsigned nMask = 1;
        if (std::sscanf(szLine, "%63s %x %x %x %*d %*d %*d %x", szName, &nDestination, &nGateway, &nFlags, &nMask) !=
            5)
            continue;
        constexpr unsigned kRouteUp = 0x1;
        constexpr unsigned kRouteGateway = 0x2;
        if (nDestination == 0 && nMask == 0 && nGateway != 0 && (nFlags & kRouteUp) && (nFlags & kRouteGateway) &&
            !use(szName, nGateway))
            break;
    }
    std::fclose(pFile);
}

std::vector<std::uint32_t> ReadGateways()
{
    std::vector<std::uint32_t> gateways;
    ForEachDefaultRoute([&](const char*, std::uint32_t nGateway) {
        if (std::find(gateways.begin(), gateways.end(), nGateway) == gateways.end())
            gateways.push_back(nGateway);
        return true;
    });
    return gateways;
}

// One entry of the kernel's neighbour table, asked for by address and device: reading
// /proc/net/arp whole took milliseconds. Resolved when its flags hold ATF_COM.
CString LinkAddressOf(std::uint32_t nGateway, const std::string& strInterface)
{
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0)
        return CString();
    arpreq request{};
    auto* pAddress = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
    pAddress->sin_family = AF_INET;
    pAddress->sin_addr.s_addr = nGateway;
    strInterface.copy(request.arp_dev, sizeof(request.arp_dev) - 1);
    const bool bFound = ::ioctl(nSocket, SIOCGARP, &request) == 0 && (request.arp_flags & ATF_COM);
    ::close(nSocket);
    if (!bFound)
        return CString();
    CString linkAddress;
    for (int n = 0; n < 6; ++n) {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, n == 0 ? "%02x" : ":%02x",
                      static_cast<unsigned char>(request.arp_ha.sa_data[n]));
        linkAddress += szByte;
    }
    return linkAddress;
}

std::optional<DefaultRoute> ReadDefaultRoute()
{
    std::optional<DefaultRoute> route;
    ForEachDefaultRoute([&](const char* pszInterface, std::uint32_t nGateway) {
        route = DefaultRoute{pszInterface, nGateway, LinkAddressOf(nGateway, pszInterface)};
        return false;
    });
    return route;
}

// /proc/net/ipv6_route: destination, its prefix length, source, its prefix length, next
// hop, metric, use and reference counts, flags, interface; addresses as 32 hex digits.
std::vector<GatewayV6> ReadGatewaysV6()
{
    std::vector<GatewayV6> gateways;
    std::FILE* pFile = std::fopen("/proc/net/ipv6_route", "re");
    if (!pFile)
        return gateways;
    char szLine[512];
    while (std::fgets(szLine, sizeof szLine, pFile)) {
        char szDestination[33];
        unsigned nPrefix = 1;
        char szNextHop[33];
        unsigned nFlags = 0;
        char szName[64];
        if (std::sscanf(szLine, "%32s %x %*s %*x %32s %*x %*x %*x %x %63s", szDestination, &nPrefix, szNextHop, &nFlags,
                        szName) != 5)
            continue;
        constexpr unsigned kRouteUp = 0x1;
        constexpr unsigned kRouteGateway = 0x2;
        if (nPrefix != 0 || std::strspn(szDestination, "0") != 32 || !(nFlags & kRouteUp) || !(nFlags & kRouteGateway))
            continue;
        in6_addr nextHop{};
        bool bRead = std::strlen(szNextHop) == 32;
        for (int n = 0; bRead && n < 16; ++n) {
            unsigned nByte = 0;
            bRead = std::sscanf(szNextHop + 2 * n, "%2x", &nByte) == 1;
            nextHop.s6_addr[n] = static_cast<std::uint8_t>(nByte);
        }
        char szText[INET6_ADDRSTRLEN] = {};
        if (!bRead || IN6_IS_ADDR_UNSPECIFIED(&nextHop) || !::inet_ntop(AF_INET6, &nextHop, szText, sizeof szText))
            continue;
        GatewayV6 gateway;
        gateway.strAddress = szText;
        gateway.nInterfaceIndex = ::if_nametoindex(szName);
        bool bKnown = false;
        for (const GatewayV6& seen : gateways)
            bKnown = bKnown || (seen.strAddress == gateway.strAddress && seen.nInterfaceIndex == gateway.nInterfaceIndex);
        if (!bKnown)
            gateways.push_back(gateway);
    }
    std::fclose(pFile);
    return gateways;
}

// The kernel's IFA_F_* flags, as /proc/net/if_inet6 shows their low byte.
constexpr unsigned kAddressTemporary = 0x01;
constexpr unsigned kAddressDadFailed = 0x08;
constexpr unsigned kAddressDeprecated = 0x20;
constexpr unsigned kAddressTentative = 0x40;

struct AddressFlags {
    std::array<std::uint8_t, 16> address{};
    unsigned nInterfaceIndex = 0;
    unsigned nFlags = 0;
};

// One line an address: 32 hex digits, then index, prefix length, scope and flags in hex.
std::vector<AddressFlags> ReadAddressFlags()
{
    std::vector<AddressFlags> flags;
    std::FILE* pFile = std::fopen("/proc/net/if_inet6", "re");
    if (!pFile)
        return flags;
    char szLine[256];
    while (std::fgets(szLine, sizeof szLine, pFile)) {
        char szHex[33];
        AddressFlags entry;
        if (std::sscanf(szLine, "%32[0-9a-fA-F] %x %*x %*x %x", szHex, &entry.nInterfaceIndex, &entry.nFlags) != 3 ||
            std::strlen(szHex) != 32)
            continue;
        for (std::size_t i = 0; i < entry.address.size(); ++i)
            entry.address[i] = static_cast<std::uint8_t>(std::stoul(std::string(szHex + 2 * i, 2), nullptr, 16));
        flags.push_back(entry);
    }
    std::fclose(pFile);
    return flags;
}

// 0 when the kernel does not list the address: nothing known against it.
unsigned FlagsOf(const std::vector<AddressFlags>& flags, const std::array<std::uint8_t, 16>& address,
                 unsigned nInterfaceIndex)
{
    for (const AddressFlags& entry : flags) {
        if (entry.address == address && entry.nInterfaceIndex == nInterfaceIndex)
            return entry.nFlags;
    }
    return 0;
}

std::vector<LocalAddressV6> ReadAddressesV6()
{
    std::vector<LocalAddressV6> addresses;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return addresses;
    const std::vector<AddressFlags> flags = ReadAddressFlags();
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET6)
            continue;
        if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        const in6_addr& inet6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr)->sin6_addr;
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &inet6, bytes.size());
        const unsigned nIndex = ::if_nametoindex(p->ifa_name);
        const unsigned nFlags = FlagsOf(flags, bytes, nIndex);
        if (nFlags & (kAddressDadFailed | kAddressDeprecated | kAddressTentative))
            continue;
        char szText[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET6, &inet6, szText, sizeof szText))
            continue;
        LocalAddressV6 address;
        address.strAddress = szText;
        address.nInterfaceIndex = nIndex;
        address.strInterfaceName = p->ifa_name;
        address.bTemporary = (nFlags & kAddressTemporary) != 0;
        address.bGlobal = IsGlobalIpv6(bytes);
        addresses.push_back(address);
    }
    ::freeifaddrs(pList);
    return addresses;
}

// A connected datagram socket sends nothing; it only asks the routing table.
std::uint32_t SourceAddressFor(std::uint32_t nDestination, unsigned short nPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(nPort);
    remote.sin_addr.s_addr = nDestination;
    sockaddr_in local{};
    socklen_t nLength = sizeof local;
    std::uint32_t nSource = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &nLength) == 0)
        nSource = local.sin_addr.s_addr;
    ::close(fd);
    return nSource;
}
} // namespace SystemNetworks
