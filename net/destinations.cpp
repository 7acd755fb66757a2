#include "net/destinations.h"

#include "protocol/natpmp.h"
#include "protocol/pcp.h"
#include "protocol/upnp_names.h"

#include <utility>

static_assert(kPcpServerPort == kNatPmpServerPort);

namespace {
std::optional<Destinations> g_testing;
} // namespace

Destinations Destinations::Shipped()
{
    Destinations shipped;
    shipped.strSearchGroupV4 = kMulticastGroup;
    shipped.nSearchPortV4 = kSsdpPort;
    shipped.strSearchGroupV6 = kSsdpMulticastV6;
    shipped.nSearchPortV6 = kSsdpPort;
    shipped.nGatewaySearchPort = kSsdpPort;
    shipped.nGatewayPort = kPcpServerPort;
    shipped.strNotifyGroup = kMulticastGroup;
    shipped.nNotifyPort = kSsdpPort;
    shipped.strAnnounceGroup = kAnnounceGroup;
    shipped.nAnnouncePort = kAnnouncePort;
    return shipped;
}

const Destinations& EngineDestinations()
{
    static const Destinations shipped = Destinations::Shipped();
    return g_testing ? *g_testing : shipped;
}

namespace DestinationTesting {
void Set(std::optional<Destinations> destinations)
{
    g_testing = std::move(destinations);
}
} // namespace DestinationTesting
