#include "control/upnp_session.h"

#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "protocol/description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"
#include "protocol/soap.h"

#include <cstdlib>
#include <initializer_list>

namespace {
// An answer usually comes within a tenth of a second; by then a datagram may be lost.
constexpr int kSearchRepeatMs = 1000;
constexpr int kSearchHintMs = 4000;
static_assert(CSearchSocket::kMaxAnswerBytes == kMaxDatagram);
} // namespace

CUpnpSession::CUpnpSession(CSessionHost& host) : m_host(host)
{
    m_deviceSocket.m_pOwner = this;
}

CUpnpSession::~CUpnpSession() = default;

void CUpnpSession::Map(const MappingRequest& request)
{
    m_request = request;
    m_granted = GrantedMapping{};
    m_bLeaseRetried = false;
    m_command.nMode = CommandMode::Map;
    StartCommand();
}

void CUpnpSession::Unmap(unsigned nPort, bool bTcp)
{
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    m_command.nMode = CommandMode::Unmap;
    StartCommand();
}

void CUpnpSession::List()
{
    m_command.nMode = CommandMode::List;
    StartCommand();
}

void CUpnpSession::Check()
{
    m_command.nMode = CommandMode::Check;
    StartCommand();
}

void CUpnpSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    m_command.nMode = CommandMode::Renew;
    m_command.nRenewStep = 0;
    StartAtKnownRouter(request, granted);
    SendGetSpecificEntry(false);
}

void CUpnpSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    m_command.nMode = CommandMode::Release;
    StartAtKnownRouter(request, granted);
    SendDeletePortMapping(false);
}

void CUpnpSession::StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted)
{
    Abandon();
    m_request = request;
    m_granted = granted;
    m_bLeaseRetried = false;
    m_networks = ReadSearchNetworks();
    m_strChosenAddress = granted.strInternalAddress.IsEmpty() ? request.strAddress : granted.strInternalAddress;
    m_request.strAddress = m_strChosenAddress;
    m_bAddressGiven = !m_strChosenAddress.IsEmpty();
    m_strDeviceHost = granted.strRouterHost;
    m_strRouterHost = granted.strRouterHost;
    m_nDevicePort = granted.nRouterPort;
    m_strControlUrl = granted.strControlUrl;
    m_strServiceType = granted.strServiceType;
}

void CUpnpSession::Abandon()
{
    EndSearch();
    m_deviceSocket.Close();
    m_command.nKind = NoRequest;
}

void CUpnpSession::EndCommand(bool bSucceeded)
{
    Abandon();
    const bool bMapped = m_command.nMode == CommandMode::Map || m_command.nMode == CommandMode::Renew;
    if (bSucceeded && bMapped && m_granted.nExternalPort != 0) {
        m_granted.strRouterHost = m_strDeviceHost;
        m_granted.nRouterPort = m_nDevicePort;
        m_granted.strControlUrl = m_strControlUrl;
        m_granted.strServiceType = m_strServiceType;
        m_granted.nLeaseAsked = m_request.nLeaseSeconds;
        m_host.OnMappingGranted(m_granted);
    }
    m_host.OnSessionEnded(bSucceeded);
}

// The look-up confirms the mapping: UPnP maps the external port the add asked for.
void CUpnpSession::NoteGranted(const PortMappingEntry& entry)
{
    m_granted.nProtocol = MappingProtocol::Upnp;
    m_granted.bTcp = m_request.bTcp;
    m_granted.strInternalAddress = m_strChosenAddress;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.nPort;
    m_granted.nLeaseSeconds = static_cast<unsigned>(std::strtoul(entry.strLeaseDuration, nullptr, 10));
}

void CUpnpSession::StartCommand()
{
    Abandon();
    m_facts = UpnpRouterFacts{};
    const bool bMap = m_command.nMode == CommandMode::Map;
    m_strChosenAddress = bMap && !m_request.strAddress.IsEmpty() ? m_request.strAddress : m_reach.strChosenAddress;
    m_bAddressGiven = !m_strChosenAddress.IsEmpty();
    m_networks = ReadSearchNetworks();
    if (m_reach.strRouterUrl.IsEmpty()) {
        StartSearch();
        return;
    }
    const CString url = UrlWithoutScheme(m_reach.strRouterUrl);
    StartLog(CString(LogText::kRouterUrlGiven) + ShownDeviceText(m_reach.strRouterUrl));
    m_strRouterHost = UrlHost(url);
    if (!m_bAddressGiven)
        ChooseAddressFor(m_strRouterHost);
    RequestDescription(url);
}

void CUpnpSession::StartSearch()
{
    m_nIgnoredAnswers = 0;
    if (!AfxSocketInit()) {
        Log(LogText::kSocketInitFailed);
        EndCommand(false);
        return;
    }
    StartLog(LogText::kSearchStarted);
    if (!m_searchSocket.Create(0, SOCK_DGRAM, FD_ALL_EVENTS)) {
        Log(LogText::kSocketCreateFailed);
        EndCommand(false);
        return;
    }
    const CString request = BuildSearchRequest();
    const bool bSent =
        m_searchSocket.SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0) != SOCKET_ERROR;
    SearchOnOtherNetworks(request);
    // Where the system has no route for the group, or the network drops it, the other
    // networks and the gateways may still carry the search.
    if (!bSent && m_networkSockets.empty()) {
        if (m_networks.gateways.empty()) {
            Log(LogText::kSearchFailed);
            EndCommand(false);
            return;
        }
        SendToGateways(request);
    }
    m_searchRepeatTimer.Start(kSearchRepeatMs);
    m_searchHintTimer.Start(kSearchHintMs);
}

// A VPN or a virtual adapter may own the route the search takes by default, with the
// router on another network: the search leaves from each of them as well.
void CUpnpSession::SearchOnOtherNetworks(const CString& request)
{
    for (const LocalNetwork& network : m_networks.networks) {
        if (!network.bMulticast || network.nAddress == m_networks.nMulticastSource)
            continue;
        auto pSocket = std::make_unique<CSearchSocket>(static_cast<CSearchListener&>(*this));
        if (!pSocket->Create(0, SOCK_DGRAM, FD_ALL_EVENTS, NetworkIpv4Text(network.nAddress)) ||
            !pSocket->SetMulticastInterface(CSocketAddress::FromIPv4(network.nAddress)) ||
            pSocket->SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0) == SOCKET_ERROR)
            continue;
        m_networkSockets.push_back(std::move(pSocket));
    }
}

void CUpnpSession::RepeatSearch()
{
    // Failures go unlogged: the first search went out, and the hint still comes.
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kPppServiceType})
        SendSearches(pszServiceType);
}

// Some routers answer a search sent to them but not the multicast one; sent only with
// the repeat, so that a router that answers at once sees a single datagram.
void CUpnpSession::SendSearches(const char* pszServiceType)
{
    const CString request = BuildSearchRequest(pszServiceType);
    m_searchSocket.SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0);
    for (const auto& pSocket : m_networkSockets)
        pSocket->SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0);
    SendToGateways(request);
}

void CUpnpSession::SendToGateways(const CString& request)
{
    for (std::uint32_t nGateway : m_networks.gateways)
        m_searchSocket.SendTo(request, request.GetLength(), kSsdpPort, NetworkIpv4Text(nGateway), 0);
}

void CUpnpSession::OnSearchUnanswered()
{
    Log(LogText::kNoRouterYet);
}

void CUpnpSession::EndSearch()
{
    m_searchRepeatTimer.Cancel();
    m_searchHintTimer.Cancel();
    m_otherNetworkTimer.Cancel();
    m_searchSocket.Close();
    m_networkSockets.clear();
    m_bLedOn = false;
    m_strWaitingUrl.Empty();
    m_strWaitingSender.Empty();
    m_strLeadUrl.Empty();
    m_otherRouters.clear();
}

void CUpnpSession::OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender)
{
    if (!AnswerNamesService(pAnswer, static_cast<std::uint32_t>(nLength))) {
        if (!m_bLedOn)
            IgnoreAnswer(LogText::kNoRouterInAnswer);
        return;
    }
    const CString url = AnswerDeviceUrl(pAnswer);
    if (url.IsEmpty()) {
        if (!m_bLedOn)
            IgnoreAnswer(LogText::kNoUrlInAnswer);
        return;
    }
    // Any host could otherwise steer the command to a third host, or end the search with
    // a URL that cannot be split: the URL must name the address the answer came from.
    if (UrlHost(url) != sender) {
        if (!m_bLedOn)
            IgnoreAnswer(LogText::kForeignUrlHost);
        return;
    }
    if (m_bLedOn) {
        NoteOtherRouter(url);
        return;
    }
    const LocalNetwork* pChosen = ChosenNetwork();
    std::uint32_t nSender = 0;
    const bool bOnChosenNetwork =
        !pChosen || !ParseNetworkIpv4(sender, nSender) || pChosen->Contains(nSender);
    if (bOnChosenNetwork) {
        if (!m_strWaitingUrl.IsEmpty())
            NoteOtherRouter(m_strWaitingUrl);
        LeadOn(url, sender);
        return;
    }
    if (!m_strWaitingUrl.IsEmpty()) {
        if (url != m_strWaitingUrl)
            NoteOtherRouter(url);
        return;
    }
    m_strWaitingUrl = url;
    m_strWaitingSender = sender;
    m_otherNetworkTimer.Start(kOtherNetworkWaitMs);
}

void CUpnpSession::OnOtherNetworkWaitOver()
{
    const CString url = m_strWaitingUrl;
    const CString sender = m_strWaitingSender;
    LeadOn(url, sender);
}

void CUpnpSession::LeadOn(const CString& url, const CString& sender)
{
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(url));
    m_searchRepeatTimer.Cancel();
    m_searchHintTimer.Cancel();
    m_otherNetworkTimer.Cancel();
    m_strWaitingUrl.Empty();
    m_strWaitingSender.Empty();
    m_bLedOn = true;
    m_strLeadUrl = url;
    m_facts.strUrl = url;
    m_strRouterHost = sender;
    if (!m_bAddressGiven)
        ChooseAddressFor(sender);
    m_host.OnRouterFound();
    RequestDescription(url);
}

void CUpnpSession::NoteOtherRouter(const CString& url)
{
    if (url == m_strLeadUrl)
        return;
    for (const CString& known : m_otherRouters) {
        if (known == url)
            return;
    }
    // One more than is named shows that there were more.
    if (m_otherRouters.size() <= kMaxOtherRoutersNamed)
        m_otherRouters.push_back(url);
}

void CUpnpSession::LogReach()
{
    const std::vector<CString> others = m_otherRouters;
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
    // A map without an address of its own is for the address chosen.
    m_request.strAddress = m_strChosenAddress;
}

CString CUpnpSession::LocalSourceAddress() const
{
    return ChosenNetwork() ? m_strChosenAddress : CString();
}

void CUpnpSession::IgnoreAnswer(const char* pszReason)
{
    if (m_nIgnoredAnswers < kMaxIgnoredAnswersLogged)
        Log(pszReason);
    else if (m_nIgnoredAnswers == kMaxIgnoredAnswersLogged)
        Log(LogText::kFurtherAnswersIgnored);
    else
        return;
    ++m_nIgnoredAnswers;
}

void CUpnpSession::RequestDescription(const CString& url)
{
    const DeviceUrl parts = SplitDeviceUrl(url);
    // "host/path:port/..." splits into a host that is not the one checked against the sender.
    if (!parts.IsValid() || parts.strHost != UrlHost(url)) {
        Log(LogText::kUrlNotValid);
        EndCommand(false);
        return;
    }
    const CString request = BuildDescriptionRequest(parts);
    m_nDevicePort = static_cast<unsigned>(parts.nPort);
    m_strDeviceHost = parts.strHost;
    m_strDescriptionPath = parts.strPath;
    SendToDevice(request, DescriptionRequest, false);
    Log(LogText::kDescriptionRequested);
}

SoapTarget CUpnpSession::DeviceTarget() const
{
    return SoapTarget{m_strControlUrl, m_strDeviceHost, m_nDevicePort, m_strServiceType};
}

void CUpnpSession::SendToDevice(const CString& request, RequestKind nKind, bool bMPost)
{
    m_command.nKind = nKind;
    m_command.bMPost = bMPost;
    // Told first: a request that fails at once ends the command, and its deadline with it.
    m_host.OnRequestSent();
    // The router sees the PC the mapping is for: a strict router refuses a mapping for
    // another of the PC's addresses.
    m_deviceSocket.SendRequest(m_strDeviceHost, m_nDevicePort, request, LocalSourceAddress());
}

void CUpnpSession::SendDeletePortMapping(bool bMPost)
{
    SendToDevice(BuildDeletePortMapping(DeviceTarget(), m_request.nPort, m_request.bTcp, bMPost), DeleteRequest,
                 bMPost);
    if (m_command.nMode != CommandMode::Renew)
        Log(LogText::kDeleteRequested);
}

// With no address given, the mapping is for the address found on the router's network.
void CUpnpSession::SendAddPortMapping(bool bMPost)
{
    SendToDevice(BuildAddPortMapping(DeviceTarget(), m_request.nPort, m_request.bTcp, m_strChosenAddress,
                                     m_request.strDescription, bMPost, m_request.nLeaseSeconds),
                 AddRequest, bMPost);
    if (m_command.nMode != CommandMode::Renew)
        Log(LogText::kAddRequested);
}

void CUpnpSession::SendGetSpecificEntry(bool bMPost)
{
    SendToDevice(BuildGetSpecificEntry(DeviceTarget(), m_request.nPort, m_request.bTcp, bMPost), GetSpecificRequest,
                 bMPost);
    if (m_command.nMode != CommandMode::Renew)
        Log(LogText::kLookUpRequested);
}

void CUpnpSession::SendGetGenericEntry(bool bMPost)
{
    SendToDevice(BuildGetGenericEntry(DeviceTarget(), m_command.nListIndex, bMPost), GetGenericRequest, bMPost);
}

void CUpnpSession::SendGetExternalAddress(bool bMPost)
{
    SendToDevice(BuildGetExternalAddress(DeviceTarget(), bMPost), ExternalAddressRequest, bMPost);
    Log(LogText::kExternalAddressRequested);
}
