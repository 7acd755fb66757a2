// What a command learned of the routers and gateways on the network, for the check's
// report and for scripts: the front ends read these without the sessions' headers.
#pragma once

#include "platform/socket_address.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"

#include <cstdint>
#include <optional>
#include <vector>

// What a command learned of the router that led, for the check and for scripts.
struct UpnpRouterFacts {
    CString strUrl; // as the search answer gave it, without "http://"
    CString strModel;
    CString strServiceType;
    bool bExternalAddressGiven = false;
    CString strExternalAddress;
    // Routers that also answered the search, without "http://".
    std::vector<CString> otherRouters;
    // Another PC the router forwards the command's public port to; empty when none was named.
    CString strPortHolder;
    // What an unmap's look-up found on the public port, which the unmap then deleted.
    std::optional<PortMappingEntry> removing;
    // A listing's entries, in the order the router gave them.
    std::vector<PortMappingEntry> entries;
};

// What a check learned of the IPv6 firewall, for the check's report and for scripts.
struct FirewallFacts {
    // The PC's public IPv6 address the search went out from; empty: none, and no search.
    CString strAddress;
    CString strRouterUrl; // as the search answer gave it, without "http://"
    bool bServiceFound = false;
    bool bStatusRead = false;
    bool bEnabled = false;
    bool bInboundAllowed = false;

    // Something can be let in over IPv6: the firewall is off, or it opens pinholes.
    bool LetsIn() const { return bStatusRead && (!bEnabled || bInboundAllowed); }
};

// What one gateway told the probe so far.
struct GatewayFacts {
    // Where the gateway hears PCP and NAT-PMP, port 5351: an IPv4 gateway, or an IPv6 one
    // (a link-local one with its interface as its scope) asked for a map of one of this
    // PC's IPv6 addresses.
    CSocketAddress gatewayAddress;
    // This PC's address on the gateway's network; over IPv6, the address the map is for.
    CSocketAddress clientAddress;
    bool bPcp = false;
    std::uint32_t nPcpEpoch = 0;
    // A PCP refusal that names version 0: the gateway speaks NAT-PMP only.
    bool bPcpRefused = false;
    bool bNatPmp = false;
    std::uint32_t nNatPmpEpoch = 0;
    // From the NAT-PMP answer; the any address when not given.
    CSocketAddress externalAddress;

    bool IsIpv6() const { return gatewayAddress.IsIPv6(); }

    bool SpeaksNatPmp() const { return bNatPmp || bPcpRefused; }
    bool Answered() const { return bPcp || SpeaksNatPmp(); }
};
