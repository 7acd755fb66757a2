#include "control/check_progress.h"

std::optional<bool> CCheckProgress::Settled(const Now& now) const
{
    if (m_bFirewallReading && !m_bWaitOver)
        return std::nullopt;
    if (!m_bUpnpEnded) {
        if (!m_bWaitOver || now.bUpnpHeard)
            return std::nullopt;
    } else if (!m_bWaitOver) {
        for (const GatewayFacts& facts : now.gateways) {
            if (!(facts.bPcp || facts.bPcpRefused) || !facts.SpeaksNatPmp())
                return std::nullopt;
        }
    }
    return DidUpnpSucceed() || now.bGatewayLeads || now.bFirewallLetsIn;
}
