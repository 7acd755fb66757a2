// How the UPnP session acts on its description, and how it hands the chain each verdict of
// the reply judgement (with what the reply said), the device closing the connection before
// a reply was acted upon and the exchange failing; and how it carries out what the chain
// returns.
#include "control/upnp_session.h"
#include "control/log_texts.h"
#include "control/local_addresses.h"
#include "control/reply_judgement.h"
#include "protocol/device_text.h"
#include "protocol/external_address.h"
#include "protocol/mapping_entry.h"
#include "protocol/port_listing.h"
#include "protocol/service_choice.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_errors.h"

#include <algorithm>

// Waits only for a description that may still name a service further on.
bool CUpnpSession::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    // The router known from before: its description confirms it, or the search goes on
    // without it; the description waits while it cannot tell yet.
    if (m_lead.IsAskingRemembered()) {
        const LeadActions actions =
            m_lead.OnRememberedDescription(description.Udn(), description.IsComplete() || bDeviceClosed);
        const bool bConfirmed = std::any_of(actions.begin(), actions.end(), [](const LeadAction& action) {
            return action.nKind == LeadAction::Kind::Confirmed;
        });
        Perform(actions);
        if (!bConfirmed)
            return !m_lead.IsAskingRemembered();
    }
    switch (JudgeDescription(description, bDeviceClosed)) {
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(description, bDeviceClosed);
        return true;
    case ReplyVerdict::NoMappingService:
        Log(m_exchange.MissingServiceLine(description, bDeviceClosed, LogText::kNoMappingService));
        EndCommand(false);
        return true;
    default:
        return false;
    }
}

void CUpnpSession::OnVerdict(ReplyVerdict verdict, const CSoapReply& reply)
{
    ChainReply facts;
    facts.error = ShownRouterError(reply);
    facts.strStatusLine = m_exchange.StatusLine();
    facts.entry = ReadPortMappingEntry(reply);
    if (const std::string* pReserved = reply.Value("NewReservedPort"))
        facts.strReservedPort = pReserved->c_str();
    ReadExternalAddress(reply, facts.strExternalAddress);
    if (const std::string* pListing = reply.Value("NewPortListing"); pListing && m_command.nKind == ListRequest) {
        const CPortListing listing = ReadPortListing(*pListing);
        facts.listing = listing.Entries();
        facts.bListingComplete = listing.IsComplete();
    }
    Perform(m_chain.OnVerdict(verdict, facts));
}

void CUpnpSession::OnExchangeClosed()
{
    Perform(m_chain.OnClosed(m_exchange.ClosedLine()));
}

void CUpnpSession::OnExchangeFailed(bool bConnectionFailed)
{
    if (m_lead.IsAskingRemembered())
        Perform(m_lead.OnRememberedFailed());
    else
        Perform(m_chain.OnFailed(!bConnectionFailed));
}

void CUpnpSession::ResendAsMPost()
{
    Perform(m_chain.OnResendAsMPost());
}

void CUpnpSession::OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed)
{
    const MappingService service = ChooseMappingService(description, bDeviceClosed || description.IsComplete());
    m_facts.strModel = m_exchange.LogModel(description);
    m_facts.strServiceType = ShownDeviceText(service.strServiceType);
    if (!TextEquals(service.strServiceType, kServiceType))
        Log(CString(LogText::kDeviceService) + ShownDeviceText(service.strServiceType));
    // The lines that follow the model line: other routers heard, the chosen address's network.
    Perform(m_lead.OnModelLine());
    if (!m_exchange.UseControlUrl(service.strControlUrl, description, service.strServiceType)) {
        EndCommand(false);
        return;
    }
    Perform(m_chain.OnDescribed(service.strServiceType, m_strChosenAddress, description.Udn(),
                                m_exchange.ReplyServer()));
}

void CUpnpSession::Perform(const ChainActions& actions)
{
    for (const ChainAction& action : actions) {
        switch (action.nKind) {
        case ChainAction::Kind::Send:
            SendStep(action.nStep, action.bMPost);
            break;
        case ChainAction::Kind::Log:
            Log(action.strText);
            break;
        case ChainAction::Kind::Listed:
            m_facts.entries.push_back(action.entry);
            break;
        case ChainAction::Kind::ExternalAddress:
            m_facts.bExternalAddressGiven = true;
            m_facts.strExternalAddress = action.strText;
            break;
        case ChainAction::Kind::PointToIpv6:
            PointToIpv6();
            break;
        case ChainAction::Kind::RouterDescribed:
            // Told once the request is on its way, which the memory's file work need not hold
            // up; not when it failed at once and ended the command.
            if (!m_facts.strUrl.IsEmpty() && m_command.nKind != NoRequest)
                m_report.OnRouterDescribed(DescribedRouter{m_facts.strUrl, m_exchange.GetControlUrl(),
                                                           m_exchange.GetServiceType(), action.strText});
            break;
        case ChainAction::Kind::PortHolder:
            m_facts.strPortHolder = action.strText;
            break;
        case ChainAction::Kind::Removing:
            m_facts.removing = action.entry;
            break;
        case ChainAction::Kind::End:
            OnChainEnded(action);
            break;
        }
    }
    m_command.nListIndex = m_chain.ListIndex();
}

void CUpnpSession::OnChainEnded(const ChainAction& end)
{
    if (HandOver(end))
        return;
    CloseAll();
    if (end.bGranted) {
        GrantedMapping granted = end.granted;
        m_exchange.NoteRouterIn(granted);
        m_report.OnMappingGranted(granted);
    }
    m_report.OnSessionEnded(end.bSucceeded);
}

bool CUpnpSession::HandOver(const ChainAction& end)
{
    const bool bAddFailed = m_nSentStep == ChainStep::Add || m_nSentStep == ChainStep::AddAny;
    if (end.bSucceeded || m_command.nMode != CommandMode::Map || !bAddFailed)
        return false;
    const LeadActions actions = m_lead.OnAddFailed();
    if (actions.empty())
        return false;
    const MappingRequest request = m_chain.Request();
    m_exchange.Close();
    m_chain.Map(request);
    m_facts = UpnpRouterFacts{};
    Perform(actions);
    return true;
}

// Behind a shared or private IPv4 address, this PC's public IPv6 address may still be let in.
void CUpnpSession::PointToIpv6()
{
    const MappingRequest& request = m_chain.Request();
    const CString address = PublicIpv6Address(ReadLocalAddressesV6());
    if (address.IsEmpty())
        return;
    Log(LogText::kPublicIpv6 + address + LogText::kPublicIpv6End);
    if (!request.strMapCommand.IsEmpty())
    {
        CString line;
        line.Format("Run %s%s --address %s %u.", request.strMapCommand.GetString(), request.bTcp ? "" : " --udp",
                    address.GetString(), request.nPort);
        Log(line);
    }
}

