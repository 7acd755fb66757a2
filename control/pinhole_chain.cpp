#include "control/pinhole_chain.h"

#include "control/log_texts.h"
#include "protocol/description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/lease_words.h"
#include "protocol/pinhole.h"
#include "protocol/upnp_names.h"
#include "protocol/soap_envelope.h"

#include <algorithm>
#include <cstdlib>

namespace {
PinholeAction ActionOf(PinholeAction::Kind nKind)
{
    PinholeAction action;
    action.nKind = nKind;
    return action;
}
} // namespace

RequestKind RequestKindOf(PinholeStep nStep)
{
    switch (nStep) {
    case PinholeStep::Describe: return DescriptionRequest;
    case PinholeStep::FirewallStatus: return FirewallStatusRequest;
    case PinholeStep::AddPinhole: return AddPinholeRequest;
    case PinholeStep::UpdatePinhole: return UpdatePinholeRequest;
    case PinholeStep::DeletePinhole: return DeletePinholeRequest;
    default: return NoRequest;
    }
}

unsigned CPinholeChain::LeaseAsked(unsigned nLeaseSeconds)
{
    return nLeaseSeconds == 0 ? kLongestLeaseSeconds : std::min(nLeaseSeconds, kLongestLeaseSeconds);
}

void CPinholeChain::Start(CommandMode nMode, const MappingRequest& request, PinholeStep nStep)
{
    m_nMode = nMode;
    m_nStep = nStep;
    m_request = request;
    m_granted = GrantedMapping{};
    m_target = SoapTarget{};
    m_strPinholeId.Empty();
}

void CPinholeChain::Map(const MappingRequest& request)
{
    Start(CommandMode::Map, request, PinholeStep::Search);
}

void CPinholeChain::Check(const CString& address)
{
    MappingRequest request;
    request.strAddress = address;
    Start(CommandMode::Check, request, PinholeStep::Search);
}

PinholeActions CPinholeChain::Unmap(const MappingRequest& request, const std::vector<PinholeRecord>& known)
{
    Start(CommandMode::Unmap, request, PinholeStep::Idle);
    PinholeActions actions;
    const PinholeRecord* pKnown = nullptr;
    for (const PinholeRecord& record : known) {
        if (record.strInternal == m_request.strAddress.str() && record.nPort == m_request.nPort &&
            record.bTcp == m_request.bTcp)
            pKnown = &record;
    }
    if (!pKnown) {
        PinholeAction line = ActionOf(PinholeAction::Kind::StartLog);
        line.strText = LogText::kNoPinholeKnown + DecimalText(m_request.nPort) + LogText::kNoPinholeKnownEnd;
        actions.push_back(line);
        End(actions, false);
        return actions;
    }
    const CString url = UrlWithoutScheme(CString(pKnown->strRouter));
    const DeviceUrl parts = SplitDeviceUrl(url);
    AimAt(actions, SoapTarget{CString("/") + parts.strPath, parts.strHost, static_cast<unsigned>(parts.nPort),
                              kFirewallServiceType});
    m_strPinholeId = DecimalText(pKnown->nPinholeId);
    PinholeAction line = ActionOf(PinholeAction::Kind::StartLog);
    line.strText = LogText::kPinholeAt + ShownDeviceText(url);
    actions.push_back(line);
    Send(actions, PinholeStep::DeletePinhole, false);
    return actions;
}

PinholeActions CPinholeChain::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    PinholeActions actions = StartAtRouter(CommandMode::Renew, request, granted);
    Send(actions, PinholeStep::UpdatePinhole, false);
    return actions;
}

PinholeActions CPinholeChain::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    PinholeActions actions = StartAtRouter(CommandMode::Release, request, granted);
    Send(actions, PinholeStep::DeletePinhole, false);
    return actions;
}

// For the address the pinhole was opened for, at the router and control URL that opened it.
PinholeActions CPinholeChain::StartAtRouter(CommandMode nMode, const MappingRequest& request,
                                            const GrantedMapping& granted)
{
    MappingRequest atRouter = request;
    atRouter.strAddress = granted.strInternalAddress;
    Start(nMode, atRouter, PinholeStep::Idle);
    m_granted = granted;
    const PinholeGrant at = granted.Pinhole() ? *granted.Pinhole() : PinholeGrant{};
    m_strPinholeId = DecimalText(at.nPinholeId);
    PinholeActions actions;
    AimAt(actions, SoapTarget{at.strControlUrl, granted.strRouterHost, granted.nRouterPort, kFirewallServiceType});
    return actions;
}

void CPinholeChain::Stop()
{
    m_nMode = CommandMode::None;
    m_nStep = PinholeStep::Idle;
}

void CPinholeChain::Describe()
{
    if (m_nMode != CommandMode::None)
        m_nStep = PinholeStep::Describe;
}

void CPinholeChain::Log(PinholeActions& actions, const CString& text) const
{
    if (IsChecking())
        return;
    PinholeAction line = ActionOf(PinholeAction::Kind::Log);
    line.strText = text;
    actions.push_back(line);
}

void CPinholeChain::Send(PinholeActions& actions, PinholeStep nStep, bool bMPost)
{
    PinholeAction send = ActionOf(PinholeAction::Kind::Send);
    send.nStep = nStep;
    send.bMPost = bMPost;
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    switch (nStep) {
    case PinholeStep::FirewallStatus: send.strText = BuildGetFirewallStatus(m_target, bMPost); break;
    case PinholeStep::AddPinhole:
        send.strText =
            BuildAddPinhole(m_target, m_request.strAddress, m_request.nPort, m_request.bTcp, nLease, bMPost);
        break;
    case PinholeStep::UpdatePinhole: send.strText = BuildUpdatePinhole(m_target, m_strPinholeId, nLease, bMPost); break;
    case PinholeStep::DeletePinhole: send.strText = BuildDeletePinhole(m_target, m_strPinholeId, bMPost); break;
    default: return;
    }
    m_nStep = nStep;
    m_nSentStep = nStep;
    m_bSentMPost = bMPost;
    actions.push_back(send);
}

void CPinholeChain::End(PinholeActions& actions, bool bSucceeded)
{
    Stop();
    PinholeAction end = ActionOf(PinholeAction::Kind::End);
    end.bSucceeded = bSucceeded;
    actions.push_back(end);
}

void CPinholeChain::AimAt(PinholeActions& actions, const SoapTarget& target)
{
    m_target = target;
    PinholeAction aim = ActionOf(PinholeAction::Kind::AimAt);
    aim.target = target;
    actions.push_back(aim);
}

CString CPinholeChain::ControlUrlText() const
{
    return CString("http://[") + m_target.strHost + "]:" + DecimalText(m_target.nPort) + m_target.strControlUrl;
}

// Kept so that a later run, or the listing, can close or name what this one opened.
void CPinholeChain::Remember(PinholeActions& actions, unsigned nLeaseSeconds) const
{
    PinholeAction remember = ActionOf(PinholeAction::Kind::Remember);
    remember.record.strRouter = ControlUrlText().str();
    remember.record.strInternal = m_request.strAddress.str();
    remember.record.nPort = static_cast<std::uint16_t>(m_request.nPort);
    remember.record.bTcp = m_request.bTcp;
    remember.record.nPinholeId = m_granted.Pinhole() ? m_granted.Pinhole()->nPinholeId : 0;
    remember.nLeaseSeconds = nLeaseSeconds;
    actions.push_back(remember);
}

void CPinholeChain::Forget(PinholeActions& actions) const
{
    PinholeAction forget = ActionOf(PinholeAction::Kind::Forget);
    forget.record.strRouter = ControlUrlText().str();
    forget.record.nPort = static_cast<std::uint16_t>(m_request.nPort);
    forget.record.bTcp = m_request.bTcp;
    actions.push_back(forget);
}

// The firewall's block may stand anywhere in the description, so the session judges it whole.
PinholeActions CPinholeChain::OnDescription(const PinholeDescription& description)
{
    PinholeActions actions;
    if (m_nStep != PinholeStep::Describe)
        return actions;
    switch (description.nOutcome) {
    case PinholeDescription::Outcome::NoFirewall:
        Log(actions, description.strLine);
        End(actions, false);
        break;
    case PinholeDescription::Outcome::Elsewhere: End(actions, false); break;
    case PinholeDescription::Outcome::Found:
        m_target = description.target;
        actions.push_back(ActionOf(PinholeAction::Kind::ServiceFound));
        Send(actions, PinholeStep::FirewallStatus, false);
        break;
    }
    return actions;
}

// The lines are read after the send on purpose: a request that fails at once has ended the
// command by now, and then only the status request's line still follows it.
PinholeActions CPinholeChain::OnRequestSent()
{
    PinholeActions actions;
    const PinholeStep nSent = m_nSentStep;
    m_nSentStep = PinholeStep::Idle;
    if (m_bSentMPost)
        return actions;
    if (nSent == PinholeStep::FirewallStatus)
        Log(actions, LogText::kFirewallStatusRequested);
    else if (nSent == PinholeStep::AddPinhole && m_nMode == CommandMode::Map)
        Log(actions, LogText::kPinholeRequested);
    else if (nSent == PinholeStep::DeletePinhole && IsRemoval())
        Log(actions, LogText::kPinholeCloseRequested);
    return actions;
}

PinholeActions CPinholeChain::OnVerdict(ReplyVerdict verdict, const PinholeReply& reply)
{
    PinholeActions actions;
    if (RequestKindOf(m_nStep) == NoRequest || m_nStep == PinholeStep::Describe)
        return actions;
    if (verdict != ReplyVerdict::FirewallAnswered) {
        OnRefused(actions, reply);
        return actions;
    }
    switch (m_nStep) {
    case PinholeStep::FirewallStatus: OnFirewallStatus(actions, reply); break;
    case PinholeStep::AddPinhole: OnPinholeAdded(actions, reply); break;
    case PinholeStep::UpdatePinhole: OnPinholeUpdated(actions); break;
    default: OnPinholeDeleted(actions); break;
    }
    return actions;
}

PinholeActions CPinholeChain::OnResendAsMPost()
{
    // Only the firewall's requests have an M-POST form; Send leaves the other steps be.
    PinholeActions actions;
    Send(actions, m_nStep, true);
    return actions;
}

PinholeActions CPinholeChain::OnClosed(const CString& closedLine)
{
    PinholeActions actions;
    if (m_nMode == CommandMode::None)
        return actions;
    Log(actions, closedLine);
    if (m_nMode == CommandMode::Renew)
        Log(actions, LogText::kRenewalFailed);
    End(actions, false);
    return actions;
}

PinholeActions CPinholeChain::OnFailed(bool bConnectionFailed)
{
    PinholeActions actions;
    if (m_nMode == CommandMode::None)
        return actions;
    if (bConnectionFailed && m_nMode == CommandMode::Renew)
        Log(actions, LogText::kRenewalFailed);
    End(actions, false);
    return actions;
}

void CPinholeChain::OnFirewallStatus(PinholeActions& actions, const PinholeReply& reply)
{
    const std::optional<std::string>& enabled = reply.firewallEnabled;
    const std::optional<std::string>& allowed = reply.inboundAllowed;
    if (IsChecking()) {
        PinholeAction read = ActionOf(PinholeAction::Kind::StatusRead);
        read.bEnabled = !enabled || *enabled != "0";
        read.bInboundAllowed = allowed && *allowed != "0";
        actions.push_back(read);
        End(actions, true);
        return;
    }
    if (enabled && *enabled == "0") {
        Log(actions, LogText::kFirewallOff + DecimalText(m_request.nPort) + LogText::kFirewallOffEnd);
        End(actions, true);
        return;
    }
    if (allowed && *allowed == "0") {
        Log(actions, LogText::kNoPinholesAllowed);
        End(actions, false);
        return;
    }
    Send(actions, PinholeStep::AddPinhole, false);
}

void CPinholeChain::OnPinholeAdded(PinholeActions& actions, const PinholeReply& reply)
{
    const std::optional<std::string>& id = reply.uniqueId;
    char* pEnd = nullptr;
    const unsigned long nId = id ? std::strtoul(id->c_str(), &pEnd, 10) : 0;
    // The ID is a 2-byte value; anything else cannot be renewed or closed.
    if (!id || id->empty() || *pEnd != '\0' || nId > 65535) {
        Log(actions, LogText::kPinholeFailed);
        End(actions, false);
        return;
    }
    m_strPinholeId = DecimalText(static_cast<unsigned>(nId));
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    if (m_nMode == CommandMode::Renew) {
        Log(actions, FormatLeaseRenewed(nLease));
    } else {
        Log(actions, LogText::kPinholeOpened + m_strPinholeId + ").");
        for (const CString& line : LeaseLines(nLease, m_request.nLeaseSeconds, m_request.strRenewalHint))
            Log(actions, line);
    }
    m_granted = GrantedMapping{};
    m_granted.nProtocol = MappingProtocol::Pinhole;
    m_granted.bTcp = m_request.bTcp;
    m_granted.strInternalAddress = m_request.strAddress;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.nPort;
    m_granted.nLeaseSeconds = nLease;
    m_granted.nLeaseAsked = m_request.nLeaseSeconds;
    m_granted.strRouterHost = m_target.strHost;
    m_granted.nRouterPort = m_target.nPort;
    m_granted.at = PinholeGrant{m_target.strControlUrl, m_target.strServiceType, static_cast<std::uint16_t>(nId)};
    Remember(actions, nLease);
    PinholeAction granted = ActionOf(PinholeAction::Kind::Granted);
    granted.granted = m_granted;
    actions.push_back(granted);
    End(actions, true);
}

void CPinholeChain::OnPinholeUpdated(PinholeActions& actions)
{
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    Log(actions, FormatLeaseRenewed(nLease));
    m_granted.nLeaseSeconds = nLease;
    Remember(actions, nLease);
    PinholeAction granted = ActionOf(PinholeAction::Kind::Granted);
    granted.granted = m_granted;
    actions.push_back(granted);
    End(actions, true);
}

void CPinholeChain::OnPinholeDeleted(PinholeActions& actions)
{
    Log(actions, LogText::kPinholeClosed);
    Forget(actions);
    End(actions, true);
}

void CPinholeChain::OnRefused(PinholeActions& actions, const PinholeReply& reply)
{
    const UpnpError& error = reply.error;
    // 704: the router no longer holds the pinhole (it restarted, say): a renewal opens it anew.
    if (m_nMode == CommandMode::Renew && m_nStep == PinholeStep::UpdatePinhole && error.nCode == 704) {
        Log(actions, LogText::kMappingLost);
        Forget(actions);
        Send(actions, PinholeStep::AddPinhole, false);
        return;
    }
    if (m_nMode == CommandMode::Map)
        Log(actions, m_nStep == PinholeStep::FirewallStatus ? LogText::kFirewallStatusFailed : LogText::kPinholeFailed);
    else if (IsRemoval())
        Log(actions, LogText::kPinholeCloseFailed);
    if (error.nCode != 0 || !error.strDescription.IsEmpty())
        Log(actions, FormatRouterError(error, ErrorContext::Pinhole));
    else if (!reply.strStatusLine.IsEmpty())
        Log(actions, reply.strStatusLine);
    // The router no longer holds it: nothing is left to close or renew.
    if (error.nCode == 704 && m_nMode != CommandMode::Map)
        Forget(actions);
    if (m_nMode == CommandMode::Renew)
        Log(actions, LogText::kRenewalFailed);
    End(actions, false);
}
