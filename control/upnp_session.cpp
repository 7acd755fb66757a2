#include "control/upnp_session.h"

#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "protocol/device_description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"
#include "protocol/soap.h"

#include <cstdlib>

CUpnpSession::CUpnpSession(CSessionEvents& events) : m_report(events, this) {}

CUpnpSession::~CUpnpSession() = default;

void CUpnpSession::Map(const MappingRequest& request)
{
    m_chain.Map(request);
    m_command.nMode = CommandMode::Map;
    StartCommand();
}

void CUpnpSession::Unmap(unsigned nPort, bool bTcp)
{
    m_chain.Unmap(nPort, bTcp);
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
    m_chain.Stop();
    m_networks = ReadSearchNetworks();
    m_strChosenAddress = granted.strInternalAddress.IsEmpty() ? request.strAddress : granted.strInternalAddress;
    m_bAddressGiven = !m_strChosenAddress.IsEmpty();
    m_strRouterHost = granted.strRouterHost;
    // The router sees the PC the mapping is for: a strict router refuses a mapping for
    // another of the PC's addresses.
    m_exchange.SetSource(ChosenNetwork() ? m_strChosenAddress : CString());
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
    m_facts = UpnpRouterFacts{};
    const CString& mapAddress = m_chain.Request().strAddress;
    const bool bMap = m_command.nMode == CommandMode::Map;
    m_strChosenAddress = bMap && !mapAddress.IsEmpty() ? mapAddress : m_reach.strChosenAddress;
    m_bAddressGiven = !m_strChosenAddress.IsEmpty();
    const bool bSearching = m_reach.strRouterUrl.IsEmpty();
    // A remembered router's request needs nothing of the networks when no address is
    // given, and leaves before they are read: the router works on it meanwhile.
    const bool bAskingRemembered = bSearching && !m_remembered.strUrl.IsEmpty();
    const bool bNetworksAfter = bAskingRemembered && !m_bAddressGiven && !m_givenNetworks;
    if (!bNetworksAfter)
        TakeNetworks();
    // Every request to the device goes out from the chosen address when it is this PC's.
    m_exchange.SetSource(ChosenNetwork() ? m_strChosenAddress : CString());
    if (bSearching) {
        const CString openingLine = m_remembered.strUrl.IsEmpty()
                                        ? m_strOpeningLine
                                        : LogText::kRememberedRouter + ShownDeviceText(m_remembered.strUrl);
        m_strOpeningLine.Empty();
        // A remembered router is asked before the search goes out: its description request
        // then leaves first, and the router works on it while the search is sent.
        if (bAskingRemembered) {
            StartLog(openingLine);
            AskRemembered();
            m_remembered.strUrl.Empty();
        }
        if (bNetworksAfter)
            TakeNetworks();
        // Still asking: its request did not fail at once.
        if (m_remembered.bAsking && !m_bAddressGiven)
            ChooseAddressFor(m_strRouterHost);
        if (!m_search.Start(m_networks, openingLine, bAskingRemembered))
            EndCommand(false);
        return;
    }
    m_strRouterHost = UrlHost(UrlWithoutScheme(m_reach.strRouterUrl));
    if (!m_bAddressGiven)
        ChooseAddressFor(m_strRouterHost);
    if (!m_exchange.ReadGivenDescription(m_reach.strRouterUrl))
        EndCommand(false);
}

// A router given by hand needs no route to the search's group nor the gateways.
void CUpnpSession::TakeNetworks()
{
    if (m_givenNetworks)
        m_networks = std::move(*m_givenNetworks);
    else
        m_networks = m_reach.strRouterUrl.IsEmpty() ? ReadSearchNetworks() : SearchNetworks{ReadLocalNetworks(), 0, {}};
    m_givenNetworks.reset();
}

void CUpnpSession::AskFirst(const CString& url, const CString& udn)
{
    m_remembered.strUrl = url;
    m_remembered.strUdn = udn;
}

void CUpnpSession::AskRemembered()
{
    m_remembered.bAsking = true;
    m_lead.strLeadUrl = m_remembered.strUrl;
    m_strRouterHost = UrlHost(m_remembered.strUrl);
    if (!m_exchange.RequestDescription(m_remembered.strUrl))
        FallBackToSearch(LogText::kRememberedRouterGone);
}

bool CUpnpSession::ConfirmRemembered(const CDeviceDescription& description, bool bDeviceClosed)
{
    const CString udn = description.Udn();
    if (udn.IsEmpty() && !description.IsComplete() && !bDeviceClosed)
        return false;
    if (udn != m_remembered.strUdn) {
        FallBackToSearch(LogText::kRememberedRouterChanged);
        return false;
    }
    StopAskingRemembered();
    m_lead.bLedOn = true;
    m_facts.strUrl = m_lead.strLeadUrl;
    m_search.StopAsking();
    m_report.OnRouterFound();
    return true;
}

// Its line said, the search's answer heard meanwhile (with the remembered URL, a new
// device there) leads as any answer would.
void CUpnpSession::FallBackToSearch(const char* pszLine)
{
    const CString heldUrl = m_remembered.strHeldUrl;
    const CString heldSender = m_remembered.strHeldSender;
    StopAskingRemembered();
    m_lead.strLeadUrl.Empty();
    m_exchange.Close();
    m_report.OnRequestDropped();
    Log(pszLine);
    if (!heldUrl.IsEmpty())
        OnRouterAnswer(heldUrl, heldSender, false);
}

void CUpnpSession::StopAskingRemembered()
{
    m_remembered.bAsking = false;
    m_rememberedTimer.Cancel();
    m_remembered.strHeldUrl.Empty();
    m_remembered.strHeldSender.Empty();
}

void CUpnpSession::OnRememberedSilent()
{
    FallBackToSearch(LogText::kRememberedRouterGone);
}

void CUpnpSession::EndSearch()
{
    m_search.End();
    m_otherNetworkTimer.Cancel();
    m_lead.bLedOn = false;
    m_lead.strWaitingUrl.Empty();
    m_lead.strWaitingSender.Empty();
    m_lead.strLeadUrl.Empty();
    m_lead.otherRouters.clear();
    StopAskingRemembered();
}

void CUpnpSession::OnRouterAnswer(const CString& url, const CString& sender, bool)
{
    if (m_remembered.bAsking) {
        if (m_remembered.strHeldUrl.IsEmpty()) {
            m_remembered.strHeldUrl = url;
            m_remembered.strHeldSender = sender;
            m_rememberedTimer.Start(kRememberedWaitMs);
        }
        return;
    }
    if (m_lead.bLedOn) {
        NoteOtherRouter(url);
        return;
    }
    const LocalNetwork* pChosen = ChosenNetwork();
    std::uint32_t nSender = 0;
    const bool bOnChosenNetwork =
        !pChosen || !ParseNetworkIpv4(sender, nSender) || pChosen->Contains(nSender);
    if (bOnChosenNetwork) {
        if (!m_lead.strWaitingUrl.IsEmpty())
            NoteOtherRouter(m_lead.strWaitingUrl);
        LeadOn(url, sender);
        return;
    }
    if (!m_lead.strWaitingUrl.IsEmpty()) {
        if (url != m_lead.strWaitingUrl)
            NoteOtherRouter(url);
        return;
    }
    m_lead.strWaitingUrl = url;
    m_lead.strWaitingSender = sender;
    m_otherNetworkTimer.Start(kOtherNetworkWaitMs);
}

void CUpnpSession::OnOtherNetworkWaitOver()
{
    const CString url = m_lead.strWaitingUrl;
    const CString sender = m_lead.strWaitingSender;
    LeadOn(url, sender);
}

void CUpnpSession::LeadOn(const CString& url, const CString& sender)
{
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(url));
    m_search.StopAsking();
    m_otherNetworkTimer.Cancel();
    m_lead.strWaitingUrl.Empty();
    m_lead.strWaitingSender.Empty();
    m_lead.bLedOn = true;
    m_lead.strLeadUrl = url;
    m_facts.strUrl = url;
    m_strRouterHost = sender;
    if (!m_bAddressGiven)
        ChooseAddressFor(sender);
    m_report.OnRouterFound();
    if (!m_exchange.RequestDescription(url))
        EndCommand(false);
}

void CUpnpSession::NoteOtherRouter(const CString& url)
{
    if (url == m_lead.strLeadUrl)
        return;
    for (const CString& known : m_lead.otherRouters) {
        if (known == url)
            return;
    }
    // One more than is named shows that there were more.
    if (m_lead.otherRouters.size() <= kMaxOtherRoutersNamed)
        m_lead.otherRouters.push_back(url);
}

void CUpnpSession::LogReach()
{
    const std::vector<CString> others = m_lead.otherRouters;
    m_facts.otherRouters = others;
    EndSearch();
    if (!others.empty()) {
        CString line = LogText::kOtherRoutersAnswered;
        for (std::size_t n = 0; n < others.size(); ++n) {
            line += n == 0 ? "" : ", ";
            line += n < kMaxOtherRoutersNamed ? CString("http://") + ShownDeviceText(others[n]) : CString("...");
        }
        Log(line);
    }
    std::uint32_t nChosen = 0;
    std::uint32_t nRouter = 0;
    if (!m_bAddressGiven || !ParseNetworkIpv4(m_strChosenAddress, nChosen) ||
        !ParseNetworkIpv4(m_strRouterHost, nRouter))
        return;
    const LocalNetwork* pRouterNetwork = NetworkHolding(m_networks.networks, nRouter);
    if (pRouterNetwork && !pRouterNetwork->Contains(nChosen))
        Log(CString("IP ") + m_strChosenAddress + LogText::kNotOnRoutersNetwork +
                NetworkIpv4Text(pRouterNetwork->nAddress) + " Is.");
}

const LocalNetwork* CUpnpSession::ChosenNetwork() const
{
    std::uint32_t nChosen = 0;
    if (!m_bAddressGiven || !ParseNetworkIpv4(m_strChosenAddress, nChosen))
        return nullptr;
    return NetworkOf(m_networks.networks, nChosen);
}

// The PC's own address on the router's network, whatever order the system lists them
// in; else the first address the window would offer.
CString CUpnpSession::AddressOnNetworkOf(const CString& routerHost) const
{
    std::uint32_t nRouter = 0;
    if (ParseNetworkIpv4(routerHost, nRouter)) {
        if (const LocalNetwork* pNetwork = NetworkHolding(m_networks.networks, nRouter))
            return NetworkIpv4Text(pNetwork->nAddress);
    }
    const auto hostEntry = LocalHostEntry();
    const CStringArray list = hostEntry ? LocalAddressList(*hostEntry) : CStringArray();
    return list.IsEmpty() ? CString() : list[0];
}

void CUpnpSession::ChooseAddressFor(const CString& routerHost)
{
    m_strChosenAddress = AddressOnNetworkOf(routerHost);
}

// With no address given, the mapping is for the address found on the router's network.
void CUpnpSession::SendStep(ChainStep nStep, bool bMPost)
{
    const SoapTarget target = m_exchange.Target();
    const MappingRequest& request = m_chain.Request();
    const CString& address = m_chain.ChosenAddress();
    const RequestKind nKind = RequestKindOf(nStep);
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
    case ExternalAddressRequest:
        text = BuildGetExternalAddress(target, bMPost);
        break;
    default:
        return;
    }
    m_exchange.Send(text, nKind, bMPost);
}
