#include "tests/support/loopback_network.h"

#include "net/destinations.h"
#include "platform/network_interfaces.h"
#include "platform/socket.h"
#include "platform/socket_address.h"
#include "protocol/ipv4_text.h"
#include "tests/support/ssdp_responder.h"

#include <algorithm>

namespace {
CSearchGroup* g_pGroup = nullptr;

// The group's one socket on 127.0.0.1; it lives as long as the process.
class CGroupSocket : public CAsyncSocket {
private:
    void OnReceive(int) override
    {
        char buffer[65536];
        CString searcher;
        UINT nSearcherPort = 0;
        const int nRead = ReceiveFrom(buffer, sizeof buffer, searcher, nSearcherPort);
        if (nRead >= 0 && g_pGroup)
            g_pGroup->OnSearch(CString(buffer, static_cast<std::size_t>(nRead)), searcher, nSearcherPort);
    }
};

// A UDP port free on both loopback addresses, for a fixture to bind later on each of the
// loopback addresses it plays.
unsigned FreeUdpPort()
{
    for (int nTry = 0; nTry < 50; ++nTry) {
        CAsyncSocket v4;
        if (!v4.Create(0, SOCK_DGRAM, 0, "127.0.0.1"))
            return 0;
        const unsigned nPort = v4.GetLocalPort();
        CAsyncSocket v6;
        if (v6.Create(nPort, SOCK_DGRAM, 0, "::1"))
            return nPort;
    }
    return 0;
}
} // namespace

bool UseLoopbackNetwork()
{
    NetworkTesting::SetLoopbackOnly(true);
    // The host's own addresses as a PC with loopback alone has them: none.
    SocketTesting::SetHostEntry(std::vector<std::uint32_t>{});
    static CGroupSocket* pSocket = new CGroupSocket;
    if (!pSocket->Create(0, SOCK_DGRAM, FD_READ, "127.0.0.1"))
        return false;
    static CSearchGroup group;
    g_pGroup = &group;
    Destinations destinations;
    destinations.strSearchGroupV4 = "127.0.0.1";
    destinations.nSearchPortV4 = pSocket->GetLocalPort();
    // Port 0 cannot be sent to: the IPv6 group stays out of reach, as loopback has none,
    // and the search goes to the IPv6 gateways the test names.
    destinations.strSearchGroupV6 = "::1";
    destinations.nSearchPortV6 = 0;
    destinations.nGatewaySearchPort = FreeUdpPort();
    destinations.nGatewayPort = FreeUdpPort();
    destinations.strNotifyGroup = "127.0.0.1";
    destinations.nNotifyPort = FreeUdpPort();
    destinations.strAnnounceGroup = "127.0.0.1";
    destinations.nAnnouncePort = FreeUdpPort();
    DestinationTesting::Set(destinations);
    return destinations.nGatewaySearchPort && destinations.nGatewayPort && destinations.nNotifyPort &&
           destinations.nAnnouncePort;
}

bool UsesLoopbackNetwork()
{
    return g_pGroup != nullptr;
}

CSearchGroup* CSearchGroup::Get()
{
    return g_pGroup;
}

void CSearchGroup::Join(CSsdpResponder* pResponder)
{
    m_responders.push_back(pResponder);
}

void CSearchGroup::Leave(CSsdpResponder* pResponder)
{
    m_responders.erase(std::remove(m_responders.begin(), m_responders.end(), pResponder), m_responders.end());
}

void CSearchGroup::OnSearch(const CString& search, const CString& searcher, unsigned nSearcherPort)
{
    // A copy: an answer may make the test drop a responder.
    const std::vector<CSsdpResponder*> responders = m_responders;
    for (CSsdpResponder* pResponder : responders)
        pResponder->OnSearch(search, searcher, nSearcherPort);
}

GroupEndpoint NotifyGroup()
{
    const Destinations& destinations = EngineDestinations();
    return {destinations.strNotifyGroup, destinations.nNotifyPort};
}

GroupEndpoint AnnounceGroup()
{
    const Destinations& destinations = EngineDestinations();
    return {destinations.strAnnounceGroup, destinations.nAnnouncePort};
}

void SetLoopbackLan(const char* pszGateway, bool bMulticast)
{
    LocalNetwork network;
    ParseNetworkIpv4("127.0.0.1", network.nAddress);
    ParseNetworkIpv4("255.0.0.0", network.nMask);
    network.nInterfaceIndex = 1;
    network.bMulticast = bMulticast;
    SearchNetworks search;
    search.networks = {network};
    ParseNetworkIpv4("127.0.0.1", search.nMulticastSource);
    search.gateways.resize(1);
    ParseNetworkIpv4(pszGateway, search.gateways[0]);
    NetworkTesting::SetSearchNetworks(search);
}
