// How the pinhole session hands the exchange's events to its chain: the description read
// whole and judged, each verdict with what its reply said, a close, a failure; and how it
// performs the actions the chain returns.
#include "control/pinhole_session.h"

#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "protocol/device_description.h"
#include "protocol/soap_reply.h"
#include "protocol/upnp_names.h"

#include <optional>
#include <string>

namespace {
std::optional<std::string> ValueOf(const CSoapReply& reply, const char* pszName)
{
    const std::string* pValue = reply.Value(pszName);
    return pValue ? std::optional<std::string>(*pValue) : std::nullopt;
}
} // namespace

// The firewall's block may stand anywhere in the description: it is read whole.
bool CPinholeSession::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    if (!bDeviceClosed && !description.IsComplete())
        return false;
    m_exchange.LogModel(description);
    PinholeDescription judged;
    const CString controlUrl(description.FirewallControlUrl());
    if (controlUrl.IsEmpty()) {
        judged.nOutcome = PinholeDescription::Outcome::NoFirewall;
        judged.strLine = m_exchange.MissingServiceLine(description, bDeviceClosed, LogText::kNoFirewallService);
    } else if (!m_exchange.UseControlUrl(controlUrl, description, kFirewallServiceType)) {
        judged.nOutcome = PinholeDescription::Outcome::Elsewhere;
    } else {
        judged.nOutcome = PinholeDescription::Outcome::Found;
        judged.target = m_exchange.Target();
    }
    Perform(m_chain.OnDescription(judged));
    return true;
}

PinholeReply CPinholeSession::ReadReply(ReplyVerdict verdict, const CSoapReply& reply)
{
    PinholeReply read;
    read.firewallEnabled = ValueOf(reply, "FirewallEnabled");
    read.inboundAllowed = ValueOf(reply, "InboundPinholeAllowed");
    read.uniqueId = ValueOf(reply, "UniqueID");
    if (verdict != ReplyVerdict::FirewallAnswered) {
        read.error = ShownRouterError(reply);
        read.strStatusLine = m_exchange.StatusLine();
    }
    return read;
}

void CPinholeSession::OnVerdict(ReplyVerdict verdict, const CSoapReply& reply)
{
    Perform(m_chain.OnVerdict(verdict, ReadReply(verdict, reply)));
}

void CPinholeSession::ResendAsMPost()
{
    Perform(m_chain.OnResendAsMPost());
}

void CPinholeSession::OnExchangeClosed()
{
    Perform(m_chain.OnClosed(m_exchange.ClosedLine()));
}

void CPinholeSession::OnExchangeFailed(bool bConnectionFailed)
{
    Perform(m_chain.OnFailed(bConnectionFailed));
}

void CPinholeSession::Perform(const PinholeActions& actions)
{
    for (const PinholeAction& action : actions) {
        switch (action.nKind) {
        case PinholeAction::Kind::Log: m_report.Log(action.strText); break;
        case PinholeAction::Kind::StartLog: m_report.StartLog(action.strText); break;
        case PinholeAction::Kind::AimAt:
            m_exchange.AtRouter(action.target.strHost, action.target.nPort, action.target.strControlUrl,
                                action.target.strServiceType);
            break;
        case PinholeAction::Kind::Send:
            m_exchange.Send(action.strText, RequestKindOf(action.nStep), action.bMPost);
            Perform(m_chain.OnRequestSent());
            break;
        case PinholeAction::Kind::ServiceFound: m_facts.bServiceFound = true; break;
        case PinholeAction::Kind::StatusRead:
            m_facts.bStatusRead = true;
            m_facts.bEnabled = action.bEnabled;
            m_facts.bInboundAllowed = action.bInboundAllowed;
            break;
        case PinholeAction::Kind::Remember: m_ledger.RememberPinhole(action.record, action.nLeaseSeconds); break;
        case PinholeAction::Kind::Forget:
            m_ledger.ForgetPinhole(action.record.strRouter, action.record.nPort, action.record.bTcp);
            break;
        case PinholeAction::Kind::Granted: m_report.OnMappingGranted(action.granted); break;
        case PinholeAction::Kind::End: EndCommand(action.bSucceeded); break;
        }
    }
}
