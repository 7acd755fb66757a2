#include "control/gateway_probe.h"

#include "control/local_addresses.h"

#include "net/destinations.h"
#include "protocol/ipv4_text.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <algorithm>

CGatewayProbe::CGatewayProbe(CSessionEvents& events) : m_report(events, this) {}

CGatewayProbe::~CGatewayProbe() = default;

bool CGatewayProbe::Start(const SearchNetworks& networks)
{
    Stop();
    m_facts.clear();
    for (std::uint32_t nGateway : networks.gateways) {
        GatewayFacts facts;
        facts.gatewayAddress = CSocketAddress::FromIPv4(nGateway, EngineDestinations().nGatewayPort);
        if (const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nGateway))
            facts.clientAddress = CSocketAddress::FromIPv4(pNetwork->nAddress);
        else if (!networks.networks.empty())
            facts.clientAddress = CSocketAddress::FromIPv4(networks.networks.front().nAddress);
        m_facts.push_back(facts);
    }
    return AskFrom(CSocketAddress());
}

bool CGatewayProbe::StartV6(const CString& clientAddress, unsigned nInterface)
{
    Stop();
    m_facts.clear();
    const auto client = CSocketAddress::Parse(clientAddress);
    if (!client || !client->IsIPv6())
        return false;
    const unsigned nPort = EngineDestinations().nGatewayPort;
    for (const CSocketAddress& gateway : Ipv6GatewaysOn(ReadDefaultGatewaysV6(), nInterface, nPort)) {
        GatewayFacts facts;
        facts.gatewayAddress = gateway;
        facts.clientAddress = *client;
        m_facts.push_back(facts);
    }
    return AskFrom(*client);
}

// localAddress: the any address over IPv4; over IPv6 the address the map is for.
bool CGatewayProbe::AskFrom(const CSocketAddress& localAddress)
{
    if (m_facts.empty() || !m_socket.Open(localAddress))
        return false;
    m_pcpRepeats.Start(CRetransmitSchedule::Pcp());
    if (!m_facts.front().IsIpv6())
        m_natPmpRepeats.Start(CRetransmitSchedule::NatPmp());
    return true;
}

void CGatewayProbe::Stop()
{
    m_pcpRepeats.Cancel();
    m_natPmpRepeats.Cancel();
    m_socket.Close();
}

const GatewayFacts* CGatewayProbe::Leader() const
{
    for (const GatewayFacts& facts : m_facts) {
        if (facts.bPcp)
            return &facts;
    }
    // NAT-PMP maps IPv4 alone.
    for (const GatewayFacts& facts : m_facts) {
        if (facts.SpeaksNatPmp() && !facts.IsIpv6())
            return &facts;
    }
    return nullptr;
}

// Failures go unlogged: the UPnP search carries on, and a gateway that never hears the
// probe is one that does not answer it.
void CGatewayProbe::SendPcp()
{
    for (const GatewayFacts& facts : m_facts) {
        if (!facts.bPcp && !facts.bPcpRefused)
            m_socket.SendTo(BuildPcpAnnounceRequest(facts.clientAddress.GetMappedIPv6()), facts.gatewayAddress);
    }
}

void CGatewayProbe::SendNatPmp()
{
    const std::vector<std::uint8_t> request = BuildNatPmpExternalAddressRequest();
    for (const GatewayFacts& facts : m_facts) {
        if (!facts.SpeaksNatPmp() && !facts.IsIpv6())
            m_socket.SendTo(request, facts.gatewayAddress);
    }
}

void CGatewayProbe::OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender)
{
    // Only the gateway itself speaks for the gateway: its own address and port 5351.
    const auto pFacts = std::find_if(m_facts.begin(), m_facts.end(),
                                     [&](const GatewayFacts& facts) { return facts.gatewayAddress == sender; });
    if (pFacts == m_facts.end())
        return;
    const PcpReply pcp = ReadPcpAnnounceReply(reply);
    if (pcp.kind == PcpReplyKind::NatPmpOnly || (pcp.kind == PcpReplyKind::Answer && pcp.nVersion == 0)) {
        pFacts->bPcpRefused = true;
    } else if (pcp.kind == PcpReplyKind::Answer && pcp.nVersion == 2) {
        pFacts->bPcp = true;
        pFacts->nPcpEpoch = pcp.nEpoch;
    } else if (const auto natPmp = pFacts->IsIpv6() ? std::nullopt : ReadNatPmpExternalAddressReply(reply);
               natPmp && natPmp->nResult == 0) {
        pFacts->bNatPmp = true;
        pFacts->nNatPmpEpoch = natPmp->nEpoch;
        pFacts->externalAddress = CSocketAddress::FromIPv4(NetworkOrderIpv4(natPmp->nExternalAddress));
    } else {
        return;
    }
    m_report.OnGatewayAnswered();
}
