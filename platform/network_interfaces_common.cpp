#include "platform/network_interfaces.h"

#include <utility>

namespace {
std::optional<SearchNetworks> g_networks;
} // namespace

const LocalNetwork* NetworkHolding(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress)
{
    for (const LocalNetwork& network : networks) {
        if (network.Contains(nAddress))
            return &network;
    }
    return nullptr;
}

const LocalNetwork* NetworkOf(const std::vector<LocalNetwork>& networks, std::uint32_t nAddress)
{
    for (const LocalNetwork& network : networks) {
        if (network.nAddress == nAddress)
            return &network;
    }
    return nullptr;
}

namespace NetworkTesting {
void SetSearchNetworks(std::optional<SearchNetworks> networks) { g_networks = std::move(networks); }
const std::optional<SearchNetworks>& Override() { return g_networks; }
} // namespace NetworkTesting
