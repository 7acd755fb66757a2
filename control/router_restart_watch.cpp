#include "control/router_restart_watch.h"

#include "net/destinations.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"
#include "protocol/ssdp_notice.h"
#include "protocol/upnp_names.h"

#include <algorithm>

CRouterRestartWatch::CRouterRestartWatch(RestartHandler onRestart)
    : m_onRestart(std::move(onRestart))
{
}

CRouterRestartWatch::~CRouterRestartWatch()
{
    m_notifySocket.Close();
    m_announceSocket.Close();
}

void CRouterRestartWatch::Watch(const std::vector<CString>& routers, std::uint32_t nInterfaceAddress)
{
    m_routers = routers;
    if (routers.empty()) {
        m_notifySocket.Close();
        m_announceSocket.Close();
        return;
    }
    const bool bMoved = nInterfaceAddress != m_nInterfaceAddress;
    m_nInterfaceAddress = nInterfaceAddress;
    // Without these the kept mappings are still checked every interval: a port taken by a
    // program that does not share it only makes the heal slower.
    const Destinations& destinations = EngineDestinations();
    if (bMoved || !m_notifySocket.IsOpen())
        m_notifySocket.OpenGroup(destinations.strNotifyGroup, destinations.nNotifyPort, nInterfaceAddress);
    if (bMoved || !m_announceSocket.IsOpen())
        m_announceSocket.OpenGroup(destinations.strAnnounceGroup, destinations.nAnnouncePort, nInterfaceAddress);
}

CString CRouterRestartWatch::WatchedRouter(const CSocketAddress& sender) const
{
    for (const CString& router : m_routers) {
        const auto address = CSocketAddress::Parse(router);
        if (address && !address->IsIPv6() && !sender.IsIPv6() && address->GetIPv4() == sender.GetIPv4())
            return router;
    }
    return CString();
}

void CRouterRestartWatch::OnNotify(std::span<const std::uint8_t> datagram, const CSocketAddress& sender)
{
    const CString router = WatchedRouter(sender);
    if (router.IsEmpty())
        return;
    const SsdpNotice notice = ReadSsdpNotice(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    BootState& boot = m_boots[router.str()];
    bool bRestarted = false;
    if (notice.nKind == SsdpNoticeKind::ByeBye)
        boot.bGone = true;
    else if (notice.nKind == SsdpNoticeKind::Alive) {
        bRestarted = boot.bGone;
        boot.bGone = false;
    }
    if (notice.nKind != SsdpNoticeKind::None && notice.bHasBootId) {
        bRestarted = bRestarted || (boot.bHasBootId && boot.nBootId != notice.nBootId);
        boot.bHasBootId = true;
        boot.nBootId = notice.nBootId;
    }
    if (bRestarted)
        m_onRestart(router, std::nullopt);
}

// A gateway announces itself unasked after a restart or a change of its address; its epoch
// tells whether the mappings went with it.
void CRouterRestartWatch::OnAnnouncement(std::span<const std::uint8_t> datagram, const CSocketAddress& sender)
{
    const CString router = WatchedRouter(sender);
    if (router.IsEmpty() || sender.GetPort() != EngineDestinations().nGatewayPort)
        return;
    const PcpReply pcp = ReadPcpAnnounceReply(datagram);
    const bool bPcpAnnounce = pcp.kind == PcpReplyKind::Answer && pcp.nVersion == 2 && pcp.nResult == 0;
    const auto natPmp = ReadNatPmpExternalAddressReply(datagram);
    const bool bNatPmpAnnounce = natPmp && natPmp->nVersion == 0 && natPmp->nResult == 0 && datagram.size() >= 12;
    if (bPcpAnnounce)
        m_onRestart(router, pcp.nEpoch);
    else if (bNatPmpAnnounce)
        m_onRestart(router, natPmp->nEpoch);
}
