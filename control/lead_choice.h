// Which protocol carries a command out when more than one answered: an ordered table of
// who may lead and from when, read top down. A UPnP router that answers within the first
// second leads as it always did; after it, whichever answered first leads.
#pragma once

#include "platform/one_shot_timer.h"

#include <functional>

enum class LeadProtocol { None, Upnp, Gateway };

// What the command has heard so far.
struct LeadFacts {
    bool bUpnpHeard = false;    // a UPnP router answered the search (or the firewall's)
    bool bGatewayHeard = false; // a gateway answered the probe over PCP or NAT-PMP
    bool bFirstSecondOver = false;
};

// The first row whose protocol was heard, once its wait is over; None while no row fits.
LeadProtocol ChooseLead(const LeadFacts& facts);

// The command's clock for the table: the first second starts with the probe.
class CLeadChoice {
public:
    static constexpr int kUpnpFirstMs = 1000;

    // onWaitOver: the first second ended, and a gateway may now lead.
    explicit CLeadChoice(std::function<void()> onWaitOver);

    // bGatewayKnown: this network's gateway answered alone before, and may lead at once.
    void Start(bool bGatewayKnown = false);
    void Stop() { m_firstSecond.Cancel(); }
    LeadProtocol Choose(bool bUpnpHeard, bool bGatewayHeard) const;

private:
    bool m_bStarted = false;
    std::function<void()> m_onWaitOver;
    COneShotTimer m_firstSecond;
};
