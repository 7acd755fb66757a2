#include "control/network_recall.h"

#include "protocol/ipv4_text.h"
#include "protocol/discovery.h"

std::optional<RememberedRouter> CNetworkRecall::Recall(bool bSearching)
{
    m_network.reset();
    m_recalled.reset();
    if (!bSearching)
        return std::nullopt;
    const std::optional<DefaultRoute> route = ReadDefaultRoute();
    if (!route)
        return std::nullopt;
    m_network = NetworkKeyOf(*route);
    m_recalled = m_memory.Find(*m_network);
    return m_recalled;
}

bool CNetworkRecall::OnOneNetwork(const CString& first, const CString& second) const
{
    std::uint32_t nFirst = 0;
    std::uint32_t nSecond = 0;
    if (!ParseNetworkIpv4(first, nFirst) || !ParseNetworkIpv4(second, nSecond))
        return false;
    const LocalNetwork* pNetwork = NetworkHolding(m_networks.networks, nFirst);
    return pNetwork && pNetwork->Contains(nSecond);
}

// Only a router on the default gateway's own network belongs to the network the key
// names: one found behind another of the PC's networks (a VPN's default route, say) would
// be asked at once where the search would not have found it.
void CNetworkRecall::OnRouterDescribed(const DescribedRouter& router)
{
    if (!m_network || !OnOneNetwork(m_network->strGateway.c_str(), UrlHost(router.strDescriptionUrl)))
        return;
    RememberedRouter remembered;
    remembered.network = *m_network;
    remembered.strDescriptionUrl = router.strDescriptionUrl.str();
    remembered.strControlUrl = router.strControlUrl.str();
    remembered.strServiceType = router.strServiceType.str();
    remembered.strUdn = router.strUdn.str();
    Remember(remembered);
}

// Next time this gateway may lead at once; one of another network is not this one's.
void CNetworkRecall::OnGatewayLed(const CSocketAddress& gateway)
{
    if (!m_network || gateway.ToString().str() != m_network->strGateway)
        return;
    RememberedRouter remembered;
    remembered.network = *m_network;
    remembered.bGatewayOnly = true;
    Remember(remembered);
}

// What the memory gave at the start needs no second reading of the file to be kept. A
// gateway the system had not resolved at the start (nothing had been sent to it yet) has
// answered since: its record is kept under its link-layer address, which another network
// with the same gateway address does not share.
void CNetworkRecall::Remember(RememberedRouter router)
{
    if (router.network.strLinkAddress.empty()) {
        if (const std::optional<DefaultRoute> route = ReadDefaultRoute()) {
            NetworkKey now = NetworkKeyOf(*route);
            if (now.strInterface == router.network.strInterface && now.strGateway == router.network.strGateway)
                router.network = std::move(now);
        }
    }
    if (m_recalled && m_recalled->SameAs(router))
        return;
    m_memory.Remember(router);
}
