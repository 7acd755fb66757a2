// How the pinhole session acts on the firewall's description and on each verdict on its
// replies: the status read, a pinhole opened, renewed or closed, or refused in words.
#include "control/pinhole_session.h"

#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "protocol/device_description.h"
#include "protocol/lease_words.h"
#include "protocol/soap_reply.h"
#include "protocol/upnp_errors.h"
#include "protocol/upnp_names.h"

#include <cstdlib>

// The firewall's block may stand anywhere in the description: it is read whole.
bool CPinholeSession::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    if (!bDeviceClosed && !description.IsComplete())
        return false;
    m_exchange.LogModel(description);
    const CString controlUrl(description.FirewallControlUrl());
    if (controlUrl.IsEmpty()) {
        Log(m_exchange.MissingServiceLine(description, bDeviceClosed, LogText::kNoFirewallService));
        EndCommand(false);
        return true;
    }
    if (!m_exchange.UseControlUrl(controlUrl, description, kFirewallServiceType)) {
        EndCommand(false);
        return true;
    }
    m_facts.bServiceFound = true;
    SendFirewallStatus(false);
    return true;
}

void CPinholeSession::OnVerdict(ReplyVerdict verdict, const CSoapReply& reply)
{
    if (verdict != ReplyVerdict::FirewallAnswered) {
        OnRefused(reply);
        return;
    }
    switch (m_command.nKind) {
    case FirewallStatusRequest: OnFirewallStatus(reply); return;
    case AddPinholeRequest: OnPinholeAdded(reply); return;
    case UpdatePinholeRequest: OnPinholeUpdated(); return;
    default: OnPinholeDeleted(); return;
    }
}

void CPinholeSession::ResendAsMPost()
{
    switch (m_command.nKind) {
    case FirewallStatusRequest: SendFirewallStatus(true); return;
    case AddPinholeRequest: SendAddPinhole(true); return;
    case UpdatePinholeRequest: SendUpdatePinhole(true); return;
    case DeletePinholeRequest: SendDeletePinhole(true); return;
    default: return;
    }
}

void CPinholeSession::OnExchangeClosed()
{
    Log(m_exchange.ClosedLine());
    if (m_command.nMode == CommandMode::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

void CPinholeSession::OnExchangeFailed(bool bConnectionFailed)
{
    if (bConnectionFailed && m_command.nMode == CommandMode::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

void CPinholeSession::OnFirewallStatus(const CSoapReply& reply)
{
    const std::string* pEnabled = reply.Value("FirewallEnabled");
    const std::string* pAllowed = reply.Value("InboundPinholeAllowed");
    if (IsChecking()) {
        m_facts.bStatusRead = true;
        m_facts.bEnabled = !pEnabled || *pEnabled != "0";
        m_facts.bInboundAllowed = pAllowed && *pAllowed != "0";
        EndCommand(true);
        return;
    }
    if (pEnabled && *pEnabled == "0") {
        Log(LogText::kFirewallOff + Number(m_request.nPort) + LogText::kFirewallOffEnd);
        EndCommand(true);
        return;
    }
    if (pAllowed && *pAllowed == "0") {
        Log(LogText::kNoPinholesAllowed);
        EndCommand(false);
        return;
    }
    SendAddPinhole(false);
}

void CPinholeSession::OnPinholeAdded(const CSoapReply& reply)
{
    const std::string* pId = reply.Value("UniqueID");
    char* pEnd = nullptr;
    const unsigned long nId = pId ? std::strtoul(pId->c_str(), &pEnd, 10) : 0;
    // The ID is a 2-byte value; anything else cannot be renewed or closed.
    if (!pId || pId->empty() || *pEnd != '\0' || nId > 65535) {
        Log(LogText::kPinholeFailed);
        EndCommand(false);
        return;
    }
    m_strPinholeId = Number(static_cast<unsigned>(nId));
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    if (m_command.nMode == CommandMode::Renew) {
        Log(FormatLeaseRenewed(nLease));
    } else {
        Log(LogText::kPinholeOpened + m_strPinholeId + ").");
        for (const CString& line : LeaseLines(nLease, m_request.nLeaseSeconds, m_request.strRenewalHint))
            Log(line);
    }
    m_granted = GrantedMapping{};
    m_granted.nProtocol = MappingProtocol::Pinhole;
    m_granted.bTcp = m_request.bTcp;
    m_granted.strInternalAddress = m_strAddress;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.nPort;
    m_granted.nLeaseSeconds = nLease;
    m_granted.nLeaseAsked = m_request.nLeaseSeconds;
    m_exchange.NoteRouterIn(m_granted);
    m_granted.nPinholeId = static_cast<std::uint16_t>(nId);
    Remember(nLease);
    m_report.OnMappingGranted(m_granted);
    EndCommand(true);
}

void CPinholeSession::OnPinholeUpdated()
{
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    Log(FormatLeaseRenewed(nLease));
    m_granted.nLeaseSeconds = nLease;
    Remember(nLease);
    m_report.OnMappingGranted(m_granted);
    EndCommand(true);
}

void CPinholeSession::OnPinholeDeleted()
{
    Log(LogText::kPinholeClosed);
    Forget();
    EndCommand(true);
}

void CPinholeSession::OnRefused(const CSoapReply& reply)
{
    const UpnpError error = ShownRouterError(reply);
    // 704: the router no longer holds the pinhole (it restarted, say): a renewal opens it anew.
    if (m_command.nMode == CommandMode::Renew && m_command.nKind == UpdatePinholeRequest && error.nCode == 704) {
        Log(LogText::kMappingLost);
        Forget();
        SendAddPinhole(false);
        return;
    }
    if (m_command.nMode == CommandMode::Map)
        Log(m_command.nKind == FirewallStatusRequest ? LogText::kFirewallStatusFailed : LogText::kPinholeFailed);
    else if (m_command.IsRemoval())
        Log(LogText::kPinholeCloseFailed);
    if (error.nCode != 0 || !error.strDescription.IsEmpty())
        Log(FormatRouterError(error, ErrorContext::Pinhole));
    else if (const CString status = m_exchange.StatusLine(); !status.IsEmpty())
        Log(status);
    // The router no longer holds it: nothing is left to close or renew.
    if (error.nCode == 704 && m_command.nMode != CommandMode::Map)
        Forget();
    if (m_command.nMode == CommandMode::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}
