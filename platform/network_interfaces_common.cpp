#include "platform/network_interfaces.h"

#include "platform/network_interfaces_system.h"
#include "platform/socket_address.h"

#include <algorithm>
#include <utility>

namespace {
std::optional<SearchNetworks> g_networks;
std::optional<std::vector<LocalAddressV6>> g_addressesV6;
std::optional<std::vector<GatewayV6>> g_gatewaysV6;
std::optional<DefaultRoute> g_defaultRoute;
bool g_bLoopbackOnly = false;

std::uint32_t LoopbackAddress()
{
    const auto loopback = CSocketAddress::Parse("127.0.0.1");
    return loopback ? loopback->GetIPv4() : 0;
}
} // namespace

bool IsGlobalIpv6(const std::array<std::uint8_t, 16>& address)
{
    const bool bFirstTenZero = std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t n) { return n == 0; });
    const unsigned nWord5 = (unsigned{address[10]} << 8) | address[11];
    if (bFirstTenZero && (nWord5 == 0 || nWord5 == 0xFFFF))
        return false;
    const bool bLinkLocal = address[0] == 0xFE && (address[1] & 0xC0) == 0x80;
    const bool bMulticast = address[0] == 0xFF;
    return !bLinkLocal && !bMulticast;
}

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

SearchNetworks ReadSearchNetworks()
{
    if (const auto& networks = NetworkTesting::Override())
        return *networks;
    SearchNetworks result;
    if (g_bLoopbackOnly) {
        result.nMulticastSource = LoopbackAddress();
        return result;
    }
    result.networks = SystemNetworks::ReadNetworks();
    const auto group = CSocketAddress::Parse("239.255.255.250");
    result.nMulticastSource = group ? SystemNetworks::SourceAddressFor(group->GetIPv4(), 1900) : 0;
    result.gateways = SystemNetworks::ReadGateways();
    return result;
}

std::vector<LocalNetwork> ReadLocalNetworks()
{
    if (const auto& networks = NetworkTesting::Override())
        return networks->networks;
    if (g_bLoopbackOnly)
        return {};
    return SystemNetworks::ReadNetworks();
}

std::vector<LocalAddressV6> ReadLocalAddressesV6()
{
    if (const auto& addresses = NetworkTesting::AddressesV6Override())
        return *addresses;
    if (g_bLoopbackOnly)
        return {};
    return SystemNetworks::ReadAddressesV6();
}

std::vector<GatewayV6> ReadDefaultGatewaysV6()
{
    if (const auto& gateways = NetworkTesting::GatewaysV6Override())
        return *gateways;
    if (g_bLoopbackOnly)
        return {};
    return SystemNetworks::ReadGatewaysV6();
}

std::optional<DefaultRoute> ReadDefaultRoute()
{
    if (const auto& route = NetworkTesting::DefaultRouteOverride())
        return *route;
    if (g_bLoopbackOnly)
        return std::nullopt;
    return SystemNetworks::ReadDefaultRoute();
}

namespace NetworkTesting {
void SetLoopbackOnly(bool bOn) { g_bLoopbackOnly = bOn; }
bool IsLoopbackOnly() { return g_bLoopbackOnly; }
void SetSearchNetworks(std::optional<SearchNetworks> networks) { g_networks = std::move(networks); }
const std::optional<SearchNetworks>& Override() { return g_networks; }
void SetLocalAddressesV6(std::optional<std::vector<LocalAddressV6>> addresses)
{
    g_addressesV6 = std::move(addresses);
}
const std::optional<std::vector<LocalAddressV6>>& AddressesV6Override() { return g_addressesV6; }
void SetDefaultGatewaysV6(std::optional<std::vector<GatewayV6>> gateways) { g_gatewaysV6 = std::move(gateways); }
const std::optional<std::vector<GatewayV6>>& GatewaysV6Override() { return g_gatewaysV6; }
void SetDefaultRoute(std::optional<DefaultRoute> route) { g_defaultRoute = std::move(route); }
const std::optional<DefaultRoute>& DefaultRouteOverride() { return g_defaultRoute; }
} // namespace NetworkTesting
