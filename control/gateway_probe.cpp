#include "control/gateway_probe.h"

#include "net/destinations.h"

CGatewayProbe::CGatewayProbe(CSessionEvents& events) : m_report(events, this) {}

CGatewayProbe::~CGatewayProbe() = default;

bool CGatewayProbe::Start(const SearchNetworks& networks)
{
    Stop();
    return Perform(m_answers.Start(networks, EngineDestinations().nGatewayPort));
}

bool CGatewayProbe::StartV6(const CString& clientAddress, unsigned nInterface)
{
    Stop();
    return Perform(m_answers.StartV6(clientAddress, ReadDefaultGatewaysV6(), nInterface,
                                     EngineDestinations().nGatewayPort));
}

void CGatewayProbe::Stop()
{
    m_pcpRepeats.Cancel();
    m_natPmpRepeats.Cancel();
    m_socket.Close();
}

// Failures to send go unlogged: the UPnP search carries on, and a gateway that never hears
// the probe is one that does not answer it.
bool CGatewayProbe::Perform(const ProbeActions& actions)
{
    for (const ProbeAction& action : actions) {
        switch (action.nKind) {
        case ProbeAction::Kind::OpenSocket:
            if (!m_socket.Open(action.address))
                return false;
            break;
        case ProbeAction::Kind::StartPcpRepeats:
            m_pcpRepeats.Start(CRetransmitSchedule::Pcp());
            break;
        case ProbeAction::Kind::StartNatPmpRepeats:
            m_natPmpRepeats.Start(CRetransmitSchedule::NatPmp());
            break;
        case ProbeAction::Kind::Send:
            m_socket.SendTo(action.datagram, action.address);
            break;
        case ProbeAction::Kind::Answered:
            m_report.OnGatewayAnswered();
            break;
        }
    }
    return !actions.empty();
}

void CGatewayProbe::OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender)
{
    Perform(m_answers.OnDatagram(reply, sender));
}
