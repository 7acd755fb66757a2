#include "control/router_search.h"

#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/search_failure_cause.h"
#include "net/destinations.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"
#include "protocol/upnp_names.h"
#include "protocol/url_host.h"

#include <initializer_list>

static_assert(CSearchSocket::kMaxAnswerBytes == kMaxDatagram);

namespace {
// The IPv4 search's group: 239.255.255.250:1900, unless a test put its own in place.
bool SendToGroup(CSearchSocket& socket, const CString& request)
{
    const Destinations& destinations = EngineDestinations();
    return socket.SendTo(request, request.GetLength(), destinations.nSearchPortV4, destinations.strSearchGroupV4, 0) !=
           SOCKET_ERROR;
}
} // namespace

bool UrlNamesSender(const CString& url, const CString& sender)
{
    return WithoutZone(UrlHost(url)) == WithoutZone(sender);
}

bool CRouterSearch::Start(const SearchNetworks& networks, const CString& openingLine, bool bLineSaid)
{
    End();
    m_bIpv6 = false;
    m_nIgnoredAnswers = 0;
    m_bTellIgnored = true;
    if (!AfxSocketInit()) {
        m_log.Log(LogText::kSocketInitFailed);
        return false;
    }
    if (!bLineSaid)
        m_log.StartLog(openingLine.IsEmpty() ? CString(LogText::kSearchStarted) : openingLine);
    if (!m_socketV4.Create(0, SOCK_DGRAM, FD_ALL_EVENTS)) {
        m_log.Log(LogText::kSocketCreateFailed);
        return false;
    }
    m_gateways = networks.gateways;
    const CString request = BuildSearchRequest();
    const bool bSent = SendToGroup(m_socketV4, request);
    for (const LocalNetwork& network : networks.networks) {
        if (network.bMulticast && network.nAddress != networks.nMulticastSource)
            SearchOnNetwork(network.nAddress, request);
    }
    // Where the system has no route for the group, or the network drops it, the other
    // networks and the gateways may still carry the search.
    if (!bSent && m_networkSockets.empty()) {
        if (m_gateways.empty()) {
            m_log.Log(LogText::kSearchFailed);
            m_log.Log(SearchFailureCause(networks));
            return false;
        }
        SendToGateways(request);
    } else if (!openingLine.IsEmpty()) {
        SendToGateways(request);
    }
    StartTimers();
    return true;
}

// A VPN or a virtual adapter may own the route the search takes by default, with the
// router on another network: the search leaves from each of them as well.
void CRouterSearch::SearchOnNetwork(std::uint32_t nAddress, const CString& request)
{
    auto pSocket = std::make_unique<CSearchSocket>(static_cast<CSearchListener&>(*this));
    if (!pSocket->Create(0, SOCK_DGRAM, FD_ALL_EVENTS, NetworkIpv4Text(nAddress)) ||
        !pSocket->SetMulticastInterface(CSocketAddress::FromIPv4(nAddress)) ||
        !SendToGroup(*pSocket, request))
        return;
    m_networkSockets.push_back(std::move(pSocket));
}

bool CRouterSearch::StartV6(const CString& localAddress, unsigned nInterface, bool bWithIpv4)
{
    End();
    m_bIpv6 = true;
    m_bTellIgnored = false;
    if (!AfxSocketInit()) {
        m_log.Log(LogText::kSocketInitFailed);
        return false;
    }
    m_log.StartLog(LogText::kSearchStarted);
    const auto local = localAddress.IsEmpty() ? CSocketAddress::Any(AF_INET6) : CSocketAddress::Parse(localAddress);
    if (!local || !m_socketV6.Create(*local, SOCK_DGRAM, FD_ALL_EVENTS)) {
        m_log.Log(LogText::kSocketCreateFailed);
        return false;
    }
    // ff02::c is a group of each link: the search must leave on the address's own.
    if (nInterface != 0) {
        CSocketAddress onLink = *local;
        onLink.SetScopeId(nInterface);
        m_socketV6.SetMulticastInterface(onLink);
    }
    // As over IPv4: where the group has no route, or the network drops it, the default
    // gateways may still answer a search sent to them.
    if (!SendV6(kServiceType)) {
        m_gatewaysV6 = Ipv6GatewaysOn(ReadDefaultGatewaysV6(), nInterface, EngineDestinations().nGatewaySearchPort);
        if (m_gatewaysV6.empty()) {
            m_log.Log(LogText::kSearchFailed);
            m_log.Log(SearchFailureCauseV6(localAddress, m_strForeignAddress));
            return false;
        }
        SendV6ToGateways(kServiceType);
    }
    // Some routers answer the IPv4 search alone.
    if (bWithIpv4 && m_socketV4.Create(0, SOCK_DGRAM, FD_ALL_EVENTS))
        SendBesideV6();
    StartTimers();
    return true;
}

void CRouterSearch::StartTimers()
{
    m_repeatTimer.Start(kRepeatMs);
    m_hintTimer.Start(kHintMs);
}

// The repeat asks for every service that maps a port, where the first search asked for
// WANIPConnection:1 alone: a router may answer only for what it offers.
void CRouterSearch::Repeat()
{
    if (!m_bIpv6) {
        for (const char* pszServiceType : kRepeatedSearchTypes)
            SendV4(pszServiceType);
        return;
    }
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kFirewallServiceType}) {
        if (m_gatewaysV6.empty())
            SendV6(pszServiceType);
        else
            SendV6ToGateways(pszServiceType);
    }
    SendBesideV6();
}

// Some routers answer a search sent to them but not the multicast one; sent only with
// the repeat, so that a router that answers at once sees a single datagram.
void CRouterSearch::SendV4(const char* pszServiceType)
{
    const CString request = BuildSearchRequest(pszServiceType);
    SendToGroup(m_socketV4, request);
    for (const auto& pSocket : m_networkSockets)
        SendToGroup(*pSocket, request);
    SendToGateways(request);
}

void CRouterSearch::SendToGateways(const CString& request)
{
    for (std::uint32_t nGateway : m_gateways)
        m_socketV4.SendTo(request, request.GetLength(), EngineDestinations().nGatewaySearchPort,
                          NetworkIpv4Text(nGateway), 0);
}

bool CRouterSearch::SendV6(const char* pszServiceType)
{
    const CString request = BuildSearchRequestV6(pszServiceType);
    const auto group =
        CSocketAddress::Parse(EngineDestinations().strSearchGroupV6, EngineDestinations().nSearchPortV6);
    return group && m_socketV6.SendTo(request, request.GetLength(), *group, 0) != SOCKET_ERROR;
}

void CRouterSearch::SendV6ToGateways(const char* pszServiceType)
{
    const CString request = BuildSearchRequestV6(pszServiceType);
    for (const CSocketAddress& gateway : m_gatewaysV6)
        m_socketV6.SendTo(request, request.GetLength(), gateway, 0);
}

// Beside the IPv6 search the IPv4 one is its first datagram alone, each time.
void CRouterSearch::SendBesideV6()
{
    if (m_socketV4.m_hSocket == INVALID_SOCKET)
        return;
    const CString request = BuildSearchRequest();
    SendToGroup(m_socketV4, request);
}

void CRouterSearch::OnUnanswered()
{
    m_log.Log(LogText::kNoRouterYet);
}

void CRouterSearch::StopAsking()
{
    m_repeatTimer.Cancel();
    m_hintTimer.Cancel();
    m_bTellIgnored = false;
}

void CRouterSearch::End()
{
    StopAsking();
    m_socketV4.Close();
    m_socketV6.Close();
    m_networkSockets.clear();
    m_gateways.clear();
    m_gatewaysV6.clear();
}

void CRouterSearch::OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender)
{
    const auto nAnswerLength = static_cast<std::uint32_t>(nLength);
    // The IPv6 search looks for IGD v2's firewall as well, which a router may answer for alone.
    if (!AnswerNamesService(pAnswer, nAnswerLength) &&
        !(m_bIpv6 && AnswerNamesFirewallService(pAnswer, nAnswerLength))) {
        Ignore(LogText::kNoRouterInAnswer);
        return;
    }
    const CString url = AnswerDeviceUrl(pAnswer);
    if (url.IsEmpty()) {
        Ignore(LogText::kNoUrlInAnswer);
        return;
    }
    if (!UrlNamesSender(url, sender)) {
        Ignore(LogText::kForeignUrlHost);
        return;
    }
    const auto senderAddress = CSocketAddress::Parse(sender);
    m_listener.OnRouterAnswer(url, sender, senderAddress && senderAddress->IsIPv6());
}

void CRouterSearch::Ignore(const char* pszReason)
{
    if (!m_bTellIgnored)
        return;
    if (m_nIgnoredAnswers < kMaxIgnoredAnswersLogged)
        m_log.Log(pszReason);
    else if (m_nIgnoredAnswers == kMaxIgnoredAnswersLogged)
        m_log.Log(LogText::kFurtherAnswersIgnored);
    else
        return;
    ++m_nIgnoredAnswers;
}
