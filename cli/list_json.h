// `velmora-cli list --json`: the router, the protocol it spoke and the entries it listed,
// as one JSON document.
#pragma once

#include "control/port_mapping_session.h"
#include "control/command_facts.h"
#include "platform/socket_address.h"

#include <string>

struct ListOutcome {
    bool bRouterFound = false;
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    CSocketAddress gatewayAddress; // for PCP and NAT-PMP
    UpnpRouterFacts upnp;
    bool bSucceeded = false;
};

std::string ListJson(const ListOutcome& outcome);
// How a forwarding was made, as the documents name it: "upnp", "pcp", "natpmp", "pinhole".
const char* ProtocolName(MappingProtocol nProtocol);
