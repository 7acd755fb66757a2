#include "control/upnp_session.h"

#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "protocol/soap.h"
#include "platform/socket.h"

CUpnpSession::CUpnpSession(CSessionEvents& events) : m_report(events, this) {}

CUpnpSession::~CUpnpSession() = default;

void CUpnpSession::Map(const MappingRequest& request)
{
    m_chain.Map(request);
    m_command.nMode = CommandMode::Map;
    StartCommand();
}

void CUpnpSession::Unmap(const MappingRequest& request)
{
    m_chain.Unmap(request);
    m_command.nMode = CommandMode::Unmap;
    StartCommand();
}

void CUpnpSession::List()
{
    m_chain.List();
    m_command.nMode = CommandMode::List;
    StartCommand();
}

void CUpnpSession::Check()
{
    m_chain.Check();
    m_command.nMode = CommandMode::Check;
    StartCommand();
}

void CUpnpSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    m_command.nMode = CommandMode::Renew;
    StartAtKnownRouter(request, granted);
    Perform(m_chain.Renew(request, granted, m_strChosenAddress));
}

void CUpnpSession::Verify(const MappingRequest& request, const GrantedMapping& granted, const CString& replacedAddress)
{
    m_command.nMode = CommandMode::Renew;
    StartAtKnownRouter(request, granted);
    Perform(m_chain.Verify(request, granted, m_strChosenAddress, replacedAddress));
}

void CUpnpSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    m_command.nMode = CommandMode::Release;
    StartAtKnownRouter(request, granted);
    Perform(m_chain.Release(request, granted, m_strChosenAddress));
}

void CUpnpSession::StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted)
{
    CloseAll();
    m_retiredReads.clear();
    m_chain.Stop();
    m_networks = ReadSearchNetworks();
    m_strChosenAddress = granted.strInternalAddress.IsEmpty() ? request.strAddress : granted.strInternalAddress;
    Perform(m_lead.AtRouter(m_strChosenAddress, granted.strRouterHost, m_networks.networks));
    const UpnpGrant at = granted.Upnp() ? *granted.Upnp() : UpnpGrant{};
    m_exchange.AtRouter(granted.strRouterHost, granted.nRouterPort, at.strControlUrl, at.strServiceType);
}

void CUpnpSession::Abandon()
{
    CloseAll();
    m_chain.Stop();
}

void CUpnpSession::CloseAll()
{
    EndSearch();
    DropStatusReads();
    m_lead.Stop();
    m_exchange.Close();
}

void CUpnpSession::EndCommand(bool bSucceeded)
{
    CloseAll();
    m_chain.Stop();
    m_report.OnSessionEnded(bSucceeded);
}

bool CUpnpSession::EndIfMade()
{
    const ChainActions actions = m_chain.EndIfMade();
    if (actions.empty())
        return false;
    Perform(actions);
    return true;
}

void CUpnpSession::StartCommand()
{
    CloseAll();
    m_retiredReads.clear();
    m_facts = UpnpRouterFacts{};
    const CString& mapAddress = m_chain.Request().strAddress;
    const bool bMap = m_command.nMode == CommandMode::Map;
    m_strChosenAddress = bMap && !mapAddress.IsEmpty() ? mapAddress : m_reach.strChosenAddress;
    LeadStart start;
    start.strChosenAddress = m_strChosenAddress;
    start.strGivenRouterUrl = m_reach.strRouterUrl;
    if (m_reach.strRouterUrl.IsEmpty()) {
        start.strRememberedUrl = m_strRememberedUrl;
        start.strRememberedUdn = m_strRememberedUdn;
        start.strOpeningLine = m_strOpeningLine;
        m_strRememberedUrl.Empty();
        m_strRememberedUdn.Empty();
        m_strOpeningLine.Empty();
    }
    if (m_givenNetworks) {
        m_networks = std::move(*m_givenNetworks);
        m_givenNetworks.reset();
        start.networks = m_networks.networks;
        start.gateways = m_networks.gateways;
    }
    Perform(m_lead.Start(start));
}

void CUpnpSession::ReadNetworks()
{
    m_networks = m_reach.strRouterUrl.IsEmpty() ? ReadSearchNetworks() : SearchNetworks{ReadLocalNetworks(), 0, {}};
}

void CUpnpSession::EndSearch()
{
    m_search.End();
    m_otherNetworkTimer.Cancel();
    m_rememberedTimer.Cancel();
    m_choiceTimer.Cancel();
}

void CUpnpSession::ReadStatuses(const std::vector<CString>& urls)
{
    m_retiredReads.clear();
    m_bStartingReads = true;
    for (const CString& url : urls) {
        auto done = [this](const CString& readUrl, const RouterStatus& status) {
            if (m_bStartingReads)
                m_earlyStatuses.emplace_back(readUrl, status);
            else
                Perform(m_lead.OnStatus(readUrl, status));
        };
        auto pRead = std::make_unique<CRouterStatusRead>(m_report, done);
        if (!pRead->Start(url, m_strSource))
            m_earlyStatuses.emplace_back(url, RouterStatus{});
        m_statusReads.push_back(std::move(pRead));
    }
    m_bStartingReads = false;
    const std::vector<std::pair<CString, RouterStatus>> early = std::move(m_earlyStatuses);
    m_earlyStatuses.clear();
    for (const auto& [url, status] : early)
        Perform(m_lead.OnStatus(url, status));
}

void CUpnpSession::DropStatusReads()
{
    for (auto& pRead : m_statusReads) {
        pRead->Close();
        m_retiredReads.push_back(std::move(pRead));
    }
    m_statusReads.clear();
}

void CUpnpSession::OnRouterAnswer(const CString& url, const CString& sender, bool)
{
    Perform(m_lead.OnAnswer(url, sender));
}

namespace {
// The first address the window would offer.
CString FirstOfferedAddress()
{
    const auto hostEntry = LocalHostEntry();
    const CStringArray list = hostEntry ? LocalAddressList(*hostEntry) : CStringArray();
    return list.IsEmpty() ? CString() : list[0];
}
} // namespace

void CUpnpSession::Perform(const LeadActions& actions)
{
    for (const LeadAction& action : actions) {
        switch (action.nKind) {
        case LeadAction::Kind::ReadNetworks:
            ReadNetworks();
            Perform(m_lead.OnNetworks(m_networks.networks, m_networks.gateways));
            break;
        case LeadAction::Kind::SendFrom:
            m_strSource = action.strText;
            m_exchange.SetSource(action.strText);
            break;
        case LeadAction::Kind::ChooseAddress:
            m_strChosenAddress = action.bFirstOffered ? FirstOfferedAddress() : action.strText;
            break;
        case LeadAction::Kind::StartLog:
            StartLog(action.strText);
            break;
        case LeadAction::Kind::AskDescription: {
            const bool bRequested = action.nAsk == LeadAsk::Given ? m_exchange.ReadGivenDescription(action.strText)
                                                                  : m_exchange.RequestDescription(action.strText);
            Perform(m_lead.OnDescriptionAsked(bRequested));
            break;
        }
        case LeadAction::Kind::StartSearch:
            if (!m_search.Start(m_networks, action.strText, action.bFlag))
                EndCommand(false);
            break;
        case LeadAction::Kind::Log:
            Log(action.strText);
            break;
        case LeadAction::Kind::Led:
        case LeadAction::Kind::Confirmed:
            m_search.StopAsking();
            m_facts.strUrl = action.strText;
            m_report.OnRouterFound();
            break;
        case LeadAction::Kind::StartOtherNetworkWait:
            m_otherNetworkTimer.Start(action.nMs);
            break;
        case LeadAction::Kind::StopOtherNetworkWait:
            m_otherNetworkTimer.Cancel();
            break;
        case LeadAction::Kind::StartRememberedWait:
            m_rememberedTimer.Start(action.nMs);
            break;
        case LeadAction::Kind::StopRememberedWait:
            m_rememberedTimer.Cancel();
            break;
        case LeadAction::Kind::DropRemembered:
            m_exchange.Close();
            m_report.OnRequestDropped();
            break;
        case LeadAction::Kind::StartChoiceWait:
            m_choiceTimer.Start(action.nMs);
            break;
        case LeadAction::Kind::StopChoiceWait:
            m_choiceTimer.Cancel();
            break;
        case LeadAction::Kind::ReadStatuses:
            ReadStatuses(action.routers);
            break;
        case LeadAction::Kind::DropStatusReads:
            DropStatusReads();
            break;
        case LeadAction::Kind::OtherRouters:
            m_facts.otherRouters = action.routers;
            break;
        case LeadAction::Kind::EndSearch:
            m_search.End();
            break;
        case LeadAction::Kind::Fail:
            EndCommand(false);
            break;
        }
    }
}

// With no address given, the mapping is for the address found on the router's network.
void CUpnpSession::SendStep(ChainStep nStep, bool bMPost)
{
    const SoapTarget target = m_exchange.Target();
    const MappingRequest& request = m_chain.Request();
    const CString& address = m_chain.ChosenAddress();
    const RequestKind nKind = RequestKindOf(nStep);
    m_nSentStep = nStep;
    CString text;
    switch (nKind) {
    case DeleteRequest:
        text = BuildDeletePortMapping(target, request.ExternalPort(), request.bTcp, bMPost);
        break;
    case AddRequest:
        text = BuildAddPortMapping(target, request.ExternalPort(), request.bTcp, address, request.strDescription, bMPost,
                                   request.nLeaseSeconds, request.nPort);
        break;
    case AddAnyRequest: {
        // IGD v2 has no lease without end: a permanent map asks for the week it grants at most.
        const unsigned nLease = request.nLeaseSeconds == 0 ? CUpnpChain::kOneWeekSeconds : request.nLeaseSeconds;
        text = BuildAddAnyPortMapping(target, request.ExternalPort(), request.bTcp, request.nPort, address,
                                      request.strDescription, nLease, bMPost);
        break;
    }
    case GetSpecificRequest:
        text = BuildGetSpecificEntry(target, request.ExternalPort(), request.bTcp, bMPost);
        break;
    case GetGenericRequest:
        text = BuildGetGenericEntry(target, m_chain.ListIndex(), bMPost);
        break;
    case ListRequest:
        // Every PC's mappings (NewManage), not only this one's.
        text = BuildGetListOfPortMappings(target, m_chain.ListingStartPort(), 65535, m_chain.ListingTcp(), true,
                                          CUpnpChain::kListingPageEntries, bMPost);
        break;
    case ExternalAddressRequest:
        text = BuildGetExternalAddress(target, bMPost);
        break;
    default:
        return;
    }
    m_exchange.Send(text, nKind, bMPost);
}
