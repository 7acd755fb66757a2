#include "control/control_point.h"

#include "control/log_texts.h"

CControlPoint::CControlPoint() = default;

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_hLogWnd = hWnd;
}

void CControlPoint::SetReach(const RouterReach& reach)
{
    m_reach = reach;
}

void CControlPoint::MapPort(const MappingRequest& request)
{
    m_request = request;
    StartCommand(CommandKind::Map);
}

void CControlPoint::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    MapPort(request);
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    m_request = MappingRequest{};
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    StartCommand(CommandKind::Unmap);
}

void CControlPoint::ListMappings()
{
    StartCommand(CommandKind::List);
}

void CControlPoint::CheckNetwork()
{
    StartCommand(CommandKind::Check);
}

// Ends whatever the previous command still had going, then hands the new one to UPnP;
// with a search, the gateways are asked for PCP and NAT-PMP beside it. The probe starts
// first: a search that fails at once ends the command and the probe with it.
void CControlPoint::StartCommand(CommandKind nKind)
{
    AbandonCommand();
    m_granted = GrantedMapping{};
    m_nCommand = nKind;
    m_bUpnpEnded = false;
    m_bUpnpSucceeded = false;
    m_bCheckWaitOver = false;
    m_nLeadProtocol = MappingProtocol::Upnp;
    m_nLeadGateway = 0;
    m_upnp.SetReach(m_reach);
    m_gateway.SetReach(m_reach);
    const bool bProbing = m_reach.strRouterUrl.IsEmpty() && m_probe.Start(ReadSearchNetworks());
    if (nKind == CommandKind::Check)
        m_checkWait.Start(kCheckWaitMs);
    else if (bProbing)
        m_upnpFirst.Start(kUpnpFirstMs);
    RunOn(m_upnp);
}

void CControlPoint::RunOn(CPortMappingSession& session)
{
    switch (m_nCommand) {
    case CommandKind::Map:
        session.Map(m_request);
        break;
    case CommandKind::Unmap:
        session.Unmap(m_request.nPort, m_request.bTcp);
        break;
    case CommandKind::List:
        session.List();
        break;
    case CommandKind::Check:
        m_upnp.Check();
        break;
    }
}

void CControlPoint::OnGatewayAnswered(const GatewayFacts&)
{
    if (m_nCommand == CommandKind::Check) {
        EndCheckWhenSettled();
        return;
    }
    if (m_upnpFirst.IsPending() || m_upnp.HasHeardRouter())
        return;
    if (const GatewayFacts* pLeader = m_probe.Leader())
        LeadWithGateway(*pLeader);
}

void CControlPoint::OnUpnpFirstOver()
{
    if (m_upnp.HasHeardRouter())
        return;
    if (const GatewayFacts* pLeader = m_probe.Leader())
        LeadWithGateway(*pLeader);
}

void CControlPoint::LeadWithGateway(const GatewayFacts& facts)
{
    GatewayLead lead;
    lead.nProtocol = facts.bPcp ? MappingProtocol::Pcp : MappingProtocol::NatPmp;
    lead.nGateway = facts.nGateway;
    lead.nClientAddress = facts.nClientAddress;
    lead.nEpoch = facts.bPcp ? facts.nPcpEpoch : facts.nNatPmpEpoch;
    lead.nExternalAddress = facts.nExternalAddress;
    m_probe.Stop();
    m_upnp.Abandon();
    m_nLeadProtocol = lead.nProtocol;
    m_nLeadGateway = lead.nGateway;
    m_gateway.SetLead(lead);
    RunOn(m_gateway);
}

void CControlPoint::Log(const CString& text, bool bReplace)
{
    if (m_pObserver)
        m_pObserver->OnLogLine(text, bReplace);
    if (!IsWindow(m_hLogWnd))
        return;
    const CString line = text + "\r\n";
    if (bReplace)
        m_strLog = line;
    else
        m_strLog += line;
    SetWindowText(m_hLogWnd, m_strLog);
}

// One protocol leads from here on: the others stop asking, but for a check, which hears them all.
void CControlPoint::OnRouterFound()
{
    m_upnpFirst.Cancel();
    if (m_nCommand != CommandKind::Check)
        m_probe.Stop();
    if (m_pObserver)
        m_pObserver->OnRouterFound();
}

void CControlPoint::OnRequestSent()
{
    m_answerDeadline.Start(m_nAnswerDeadlineMs);
}

void CControlPoint::OnMappingGranted(const GrantedMapping& granted)
{
    m_granted = granted;
}

void CControlPoint::OnSessionEnded(bool bSucceeded)
{
    if (m_nCommand != CommandKind::Check) {
        EndCommand(bSucceeded);
        return;
    }
    m_bUpnpEnded = true;
    m_bUpnpSucceeded = bSucceeded;
    EndCheckWhenSettled();
}

void CControlPoint::EndCheckWhenSettled()
{
    if (!m_bUpnpEnded) {
        // A router still in its exchanges is waited for, under the answer deadline.
        const bool bUpnpHeard = m_upnp.HasHeardRouter() || !m_upnp.GetRouterFacts().strUrl.IsEmpty();
        if (!m_bCheckWaitOver || bUpnpHeard)
            return;
    } else if (!m_bCheckWaitOver) {
        for (const GatewayFacts& facts : m_probe.GetFacts()) {
            if (!(facts.bPcp || facts.bPcpRefused) || !facts.SpeaksNatPmp())
                return;
        }
    }
    EndCommand((m_bUpnpEnded && m_bUpnpSucceeded) || m_probe.Leader() != nullptr);
}

void CControlPoint::OnCheckWaitOver()
{
    m_bCheckWaitOver = true;
    EndCheckWhenSettled();
}

void CControlPoint::EndCommand(bool bSucceeded)
{
    AbandonCommand();
    if (m_pObserver)
        m_pObserver->OnCommandEnded(bSucceeded);
}

// Whatever the command still had going stops here: a late reply to it must not be judged
// as the reply to a later command's request.
void CControlPoint::AbandonCommand()
{
    m_answerDeadline.Cancel();
    m_upnpFirst.Cancel();
    m_checkWait.Cancel();
    m_probe.Stop();
    m_upnp.Abandon();
    m_gateway.Abandon();
}

void CControlPoint::OnAnswerOverdue()
{
    m_upnp.Abandon();
    m_gateway.Abandon();
    Log(LogText::kNoAnswerInTime, false);
    EndCommand(false);
}
