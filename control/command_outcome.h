// How a command ended, as one value for the front ends: what it was granted and where, so
// that the next forwarding of the same run goes to the router that led without a search.
#pragma once

#include "control/port_mapping_session.h"
#include "platform/socket_address.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"

#include <optional>

// The router or gateway that led a command.
struct RouterAt {
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    // UPnP: its description URL, "http://host:port/path"; empty when none answered.
    CString strDescriptionUrl;
    // PCP or NAT-PMP: the gateway; the any address when UPnP led.
    CSocketAddress gateway;

    bool IsGateway() const { return nProtocol == MappingProtocol::Pcp || nProtocol == MappingProtocol::NatPmp; }
    bool IsKnown() const { return IsGateway() || !strDescriptionUrl.IsEmpty(); }
};

struct CommandOutcome {
    bool bSucceeded = false;
    RouterAt router;
    // This PC's address the command was for; empty when none was found.
    CString strAddress;
    // Another PC the router forwards the port to, as a refused map or unmap found it; empty
    // otherwise.
    CString strPortHolder;
    // What an unmap's look-up found on the public port before it deleted it; none when the
    // router did not say, or a gateway led.
    std::optional<PortMappingEntry> removing;
    // What a successful map was granted; port 0 otherwise.
    GrantedMapping granted;
};
