// CNetworkRecall: which network a command runs on, this PC's networks as it read them at
// its start, and what the memory of routers holds for that network: a router found there
// before is asked first, and every router described on it is remembered for next time.
#pragma once

#include "control/port_mapping_session.h"
#include "control/router_memory.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "platform/string.h"

#include <optional>

class CNetworkRecall {
public:
    void SetNotice(CRouterMemory::Notice notice) { m_memory.SetNotice(std::move(notice)); }

    // Reads which network this is and what the memory holds for it; bSearching: the command
    // finds its router on the network (a check and a router given by hand do not).
    std::optional<RememberedRouter> Recall(bool bSearching);
    // This PC's networks for the command that starts, and as it read them.
    void UseNetworks(const SearchNetworks& networks) { m_networks = networks; }
    const SearchNetworks& Networks() const { return m_networks; }
    // Whether both dotted addresses lie on the one of this PC's networks, as the command
    // read them at its start, that holds the first.
    bool OnOneNetwork(const CString& first, const CString& second) const;

    // A router the search found described itself.
    void OnRouterDescribed(const DescribedRouter& router);
    // A gateway led with PCP or NAT-PMP alone.
    void OnGatewayLed(const CSocketAddress& gateway);

private:
    void Remember(RememberedRouter router);

    CRouterMemory m_memory;
    // The network a map, unmap or list that searches runs on, when the system tells it.
    std::optional<NetworkKey> m_network;
    // What the memory held for it at the command's start.
    std::optional<RememberedRouter> m_recalled;
    SearchNetworks m_networks;
};
