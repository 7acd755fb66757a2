// `velmora-cli list --json`: the router, the protocol it spoke, the entries it listed and
// those this PC made that no router lists back (from the state file), as one JSON document.
#pragma once

#include "cli/forwarding_facts.h"
#include "control/command_facts.h"
#include "control/mapping_store.h"
#include "control/port_mapping_session.h"
#include "platform/socket_address.h"

#include <cstdint>
#include <string>
#include <vector>

struct ListOutcome {
    bool bRouterFound = false;
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    CSocketAddress gatewayAddress; // for PCP and NAT-PMP
    UpnpRouterFacts upnp;
    bool bSucceeded = false;
    // The pinholes and PCP mappings the listing named from the state file.
    MappingState listed;
    // Unix time now, for the seconds each of those has left.
    std::int64_t nNow = 0;
    CThisPc thisPc;
};

// Every forwarding the listing found: the router's entries in its order, then the
// pinholes, then the PCP mappings.
std::vector<ForwardingFacts> ListedForwardings(const ListOutcome& outcome);
std::string ListJson(const ListOutcome& outcome);
