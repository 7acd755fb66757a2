// CCheckProgress: how far a check has come, and when it may end: once UPnP has had its say
// and every gateway has answered both PCP and NAT-PMP, or once the wait is over and no
// UPnP router is still in its exchanges. It decides; the control point tells it what
// happened and ends the command when it says so.
#pragma once

#include "control/command_facts.h"

#include <optional>
#include <vector>

class CCheckProgress {
public:
    // What the protocols stand at as the control point sees them when it asks.
    struct Now {
        // A UPnP router answered and is still in its exchanges, under the answer deadline.
        bool bUpnpHeard = false;
        std::vector<GatewayFacts> gateways;
        // A gateway speaks PCP or NAT-PMP.
        bool bGatewayLeads = false;
        bool bFirewallLetsIn = false;
    };

    // bFirewallReading: the IPv6 firewall is read beside the rest.
    void Start(bool bFirewallReading)
    {
        *this = CCheckProgress{};
        m_bFirewallReading = bFirewallReading;
    }
    bool IsFirewallReading() const { return m_bFirewallReading; }
    void OnFirewallEnded() { m_bFirewallReading = false; }
    void OnUpnpEnded(bool bSucceeded)
    {
        m_bUpnpEnded = true;
        m_bUpnpSucceeded = bSucceeded;
    }
    void OnWaitOver() { m_bWaitOver = true; }

    // The UPnP router's description and external address were read.
    bool DidUpnpSucceed() const { return m_bUpnpEnded && m_bUpnpSucceeded; }
    // Whether the check succeeded, once it may end; none while it waits. It succeeds when
    // some protocol can map.
    std::optional<bool> Settled(const Now& now) const;

private:
    bool m_bUpnpEnded = false;
    bool m_bUpnpSucceeded = false;
    bool m_bWaitOver = false;
    bool m_bFirewallReading = false;
};
