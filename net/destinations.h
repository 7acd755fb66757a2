// Where the engine's datagrams go: the SSDP groups, the gateways' PCP and NAT-PMP port, and
// the groups where routers announce a restart. The shipped values unless a test points them
// at fixtures of its own on loopback, so that it needs no namespace and sends nothing
// beyond this machine.
#pragma once

#include "platform/string.h"

#include <optional>

struct Destinations {
    // The IPv4 search's group, and the IPv6 one (of each link).
    CString strSearchGroupV4;
    unsigned nSearchPortV4 = 0;
    CString strSearchGroupV6;
    unsigned nSearchPortV6 = 0;
    // A search sent to a gateway itself, over IPv4 or IPv6.
    unsigned nGatewaySearchPort = 0;
    // PCP and NAT-PMP at each gateway, and the port their replies come from.
    unsigned nGatewayPort = 0;
    // Where routers' NOTIFYs, and PCP and NAT-PMP announcements, are heard.
    CString strNotifyGroup;
    unsigned nNotifyPort = 0;
    CString strAnnounceGroup;
    unsigned nAnnouncePort = 0;

    // 239.255.255.250:1900, [ff02::c]:1900, 5351, 224.0.0.1:5350.
    static Destinations Shipped();
};

const Destinations& EngineDestinations();

namespace DestinationTesting {
// nullopt: the shipped ones.
void Set(std::optional<Destinations> destinations);
} // namespace DestinationTesting
