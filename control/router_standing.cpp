#include "control/router_standing.h"

#include "protocol/ipv4_text.h"

#include <cstdint>

RouterStanding StandingOf(const RouterStatus& status)
{
    std::uint32_t nAddress = 0;
    const bool bAddress = status.bAddressGiven && ParseDottedIpv4(status.strExternalAddress, nAddress) && nAddress != 0;
    if ((status.bStatusGiven && status.strConnectionStatus != "Connected") || (status.bAddressGiven && !bAddress))
        return RouterStanding::Down;
    if (bAddress && IsPublicIpv4(status.strExternalAddress))
        return RouterStanding::Public;
    if (bAddress || status.bStatusGiven)
        return RouterStanding::Connected;
    return RouterStanding::Unknown;
}
