// This PC's IPv4 networks and default gateways as the system lists them: where a search
// goes out, and which of the PC's addresses is on a router's network.
#pragma once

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

// The network of nAddress among networks, or nullptr.
const LocalNetwork* NetworkHolding(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress);
// The network whose own address is nAddress, or nullptr.
const LocalNetwork* NetworkOf(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress);

namespace NetworkTesting {
// nullopt: read the system's.
void SetSearchNetworks(std::optional<SearchNetworks> networks);
// What ReadSearchNetworks returns instead of the system's, when set.
const std::optional<SearchNetworks>& Override();
} // namespace NetworkTesting
