// What each system's network_interfaces file reads from the system itself; the public
// functions of network_interfaces.h put the tests' overrides in front of these.
#pragma once

#include "platform/network_interfaces.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace SystemNetworks {
std::vector<LocalNetwork> ReadNetworks();
std::vector<std::uint32_t> ReadGateways();
std::vector<LocalAddressV6> ReadAddressesV6();
std::vector<GatewayV6> ReadGatewaysV6();
std::optional<DefaultRoute> ReadDefaultRoute();
// The address a datagram to nDestination (network order) leaves from; 0 when no route.
std::uint32_t SourceAddressFor(std::uint32_t nDestination, unsigned short nPort);
} // namespace SystemNetworks
