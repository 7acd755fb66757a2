#include "control/lead_choice.h"

namespace {
struct LeadRow {
    LeadProtocol nProtocol;
    bool LeadFacts::*pHeard;
    // Only once the first second is over: the UPnP router's run stays as it was wherever
    // it answers in time.
    bool bAfterFirstSecond;
};

// Among gateways, PCP comes before NAT-PMP: the probe's Leader() keeps that order.
constexpr LeadRow kLeadOrder[] = {
    {LeadProtocol::Upnp, &LeadFacts::bUpnpHeard, false},
    {LeadProtocol::Gateway, &LeadFacts::bGatewayHeard, true},
};
} // namespace

LeadProtocol ChooseLead(const LeadFacts& facts)
{
    for (const LeadRow& row : kLeadOrder) {
        if (!(facts.*row.pHeard))
            continue;
        // A protocol heard but not yet allowed holds back those below it.
        return row.bAfterFirstSecond && !facts.bFirstSecondOver ? LeadProtocol::None : row.nProtocol;
    }
    return LeadProtocol::None;
}

CLeadChoice::CLeadChoice(std::function<void()> onWaitOver)
    : m_onWaitOver(std::move(onWaitOver)), m_firstSecond([this] { m_onWaitOver(); })
{
}

void CLeadChoice::Start(bool bGatewayKnown)
{
    m_bStarted = true;
    if (bGatewayKnown)
        m_firstSecond.Cancel();
    else
        m_firstSecond.Start(kUpnpFirstMs);
}

LeadProtocol CLeadChoice::Choose(bool bUpnpHeard, bool bGatewayHeard) const
{
    return ChooseLead(LeadFacts{bUpnpHeard, bGatewayHeard, m_bStarted && !m_firstSecond.IsPending()});
}
