// This PC's IPv4 networks and default gateways as the system lists them: where a search
// goes out, and which of the PC's addresses is on a router's network; and its IPv6
// addresses, which a user may choose to be reached at.
#pragma once

#include "platform/string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Addresses and masks in network byte order.
struct LocalNetwork {
    std::uint32_t nAddress = 0;
    std::uint32_t nMask = 0;
    unsigned nInterfaceIndex = 0;
    bool bMulticast = false;

    bool Contains(std::uint32_t nOther) const { return ((nAddress ^ nOther) & nMask) == 0; }
};

struct SearchNetworks {
    // Interfaces that are up, loopback left out, in the system's order.
    std::vector<LocalNetwork> networks;
    // The address a datagram to the search's multicast group leaves from when no
    // interface is chosen; 0 when the system has no route for it.
    std::uint32_t nMulticastSource = 0;
    // The next hops of the default routes.
    std::vector<std::uint32_t> gateways;
};

SearchNetworks ReadSearchNetworks();
// The networks alone, without the routing table's part: all a router given by hand needs.
std::vector<LocalNetwork> ReadLocalNetworks();

// Which network this PC is on, as far as the system tells: the interface of the first IPv4
// default route, its next hop, and that gateway's link-layer address ("aa:bb:cc:dd:ee:ff",
// empty while the system has not resolved it). Two networks may share a gateway address;
// rarely its link-layer address too.
struct DefaultRoute {
    CString strInterface;
    std::uint32_t nGateway = 0; // network order
    CString strLinkAddress;
};

// Nothing when there is no IPv4 default route through a gateway.
std::optional<DefaultRoute> ReadDefaultRoute();

// The network of nAddress among networks, or nullptr.
const LocalNetwork* NetworkHolding(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress);
// The network whose own address is nAddress, or nullptr.
const LocalNetwork* NetworkOf(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress);

struct LocalAddressV6 {
    // Short form in lower case, without a scope.
    CString strAddress;
    unsigned nInterfaceIndex = 0;
    CString strInterfaceName;
    // A privacy address, which the system replaces after a while.
    bool bTemporary = false;
    // Reachable beyond its link: see IsGlobalIpv6.
    bool bGlobal = false;
};

// The usable IPv6 addresses of interfaces that are up, loopback left out, in the
// system's order; addresses still being checked for duplicates, found duplicate, or
// deprecated are left out, as the system no longer starts connections from them.
std::vector<LocalAddressV6> ReadLocalAddressesV6();

// The next hop of an IPv6 default route. A link-local next hop (the usual one) means
// nothing without the interface it is reached through.
struct GatewayV6 {
    // Short form in lower case, without a scope.
    CString strAddress;
    unsigned nInterfaceIndex = 0;
};

// The next hops of the IPv6 default routes, each once, in the system's order.
std::vector<GatewayV6> ReadDefaultGatewaysV6();

// Not unspecified, loopback, link-local (fe80::/10), multicast, nor an IPv4 address
// written as IPv6 (::/96 and ::ffff:0:0/96). Bytes in network order.
bool IsGlobalIpv6(const std::array<std::uint8_t, 16>& address);

namespace NetworkTesting {
// On: the system is never read; what no override names is a PC with loopback alone, its
// multicast leaving from 127.0.0.1, no gateway and no IPv6 address. Tests that must send
// nothing beyond loopback turn it on before anything else.
void SetLoopbackOnly(bool bOn);
bool IsLoopbackOnly();
// nullopt: read the system's.
void SetSearchNetworks(std::optional<SearchNetworks> networks);
// What ReadSearchNetworks returns instead of the system's, when set.
const std::optional<SearchNetworks>& Override();
// nullopt: read the system's.
void SetLocalAddressesV6(std::optional<std::vector<LocalAddressV6>> addresses);
// What ReadLocalAddressesV6 returns instead of the system's, when set.
const std::optional<std::vector<LocalAddressV6>>& AddressesV6Override();
// nullopt: read the system's.
void SetDefaultGatewaysV6(std::optional<std::vector<GatewayV6>> gateways);
const std::optional<std::vector<GatewayV6>>& GatewaysV6Override();
// nullopt: read the system's.
void SetDefaultRoute(std::optional<DefaultRoute> route);
const std::optional<DefaultRoute>& DefaultRouteOverride();
} // namespace NetworkTesting
