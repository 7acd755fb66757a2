// What `velmora-cli check` reports once the command has asked every protocol: a line per
// router and gateway heard on each network, the closing verdict, and the same as JSON.
#pragma once

#include "control/command_facts.h"
#include "platform/network_interfaces.h"

#include <string>
#include <vector>

struct CheckFacts {
    SearchNetworks networks;
    // The UPnP router that led finished the check: its description and external address read.
    bool bUpnpWorks = false;
    UpnpRouterFacts upnp;
    std::vector<GatewayFacts> gateways;
    FirewallFacts firewall;
};

enum class AddressKind { Public, Private, Shared, Missing };

// Shared: 100.64.0.0/10, the range of carrier-grade NAT (RFC 6598). Missing: no address,
// 0.0.0.0 or anything that is not one.
AddressKind ClassifyExternalAddress(const char* pszAddress);

// The lines after the log, the closing verdict last.
std::vector<std::string> CheckReportLines(const CheckFacts& facts);
// Whether some protocol can forward a port here: the exit status's 0.
bool CheckFindsAWay(const CheckFacts& facts);
// One JSON document of the same facts.
std::string CheckJson(const CheckFacts& facts);
