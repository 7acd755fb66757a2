#include "control/gateway_probe.h"

#include "control/local_addresses.h"

#include "platform/socket_address.h"
#include "protocol/ipv4_text.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <algorithm>
#include <random>

namespace {
// RFC 6887 section 8.1.1 spreads each repeat by up to a tenth either way, so that the PCs
// behind one gateway do not all repeat at once after it restarts.
int Spread(int nMilliseconds)
{
    static std::minstd_rand generator{std::random_device{}()};
    std::uniform_int_distribution<int> tenth(-nMilliseconds / 10, nMilliseconds / 10);
    return nMilliseconds + tenth(generator);
}
} // namespace

CGatewayProbe::CGatewayProbe(CGatewayProbeListener& listener) : m_listener(listener) {}

CGatewayProbe::~CGatewayProbe() = default;

bool CGatewayProbe::Start(const SearchNetworks& networks)
{
    Stop();
    m_facts.clear();
    for (std::uint32_t nGateway : networks.gateways) {
        GatewayFacts facts;
        facts.nGateway = nGateway;
        if (const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nGateway))
            facts.nClientAddress = pNetwork->nAddress;
        else if (!networks.networks.empty())
            facts.nClientAddress = networks.networks.front().nAddress;
        m_facts.push_back(facts);
    }
    if (m_facts.empty())
        return false;
    if (!m_socket.Create(0, SOCK_DGRAM, FD_READ))
        return false;
    StartRepeats();
    return true;
}

bool CGatewayProbe::StartV6(const CString& clientAddress, unsigned nInterface)
{
    Stop();
    m_facts.clear();
    const auto client = CSocketAddress::Parse(clientAddress);
    if (!client || !client->IsIPv6())
        return false;
    for (const CSocketAddress& gateway : Ipv6GatewaysOn(ReadDefaultGatewaysV6(), nInterface)) {
        GatewayFacts facts;
        facts.strGatewayV6 = gateway.ToString();
        facts.strClientV6 = clientAddress;
        m_facts.push_back(facts);
    }
    if (m_facts.empty() || !m_socket.Create(*client, SOCK_DGRAM, FD_READ))
        return false;
    StartRepeats();
    return true;
}

void CGatewayProbe::StartRepeats()
{
    m_nPcpRepeatMs = kPcpFirstRepeatMs;
    m_nNatPmpRepeatMs = kNatPmpFirstRepeatMs;
    SendPcp();
    m_pcpRepeat.Start(Spread(m_nPcpRepeatMs));
    if (m_facts.front().IsIpv6())
        return;
    SendNatPmp();
    m_natPmpRepeat.Start(m_nNatPmpRepeatMs);
}

void CGatewayProbe::Stop()
{
    m_pcpRepeat.Cancel();
    m_natPmpRepeat.Cancel();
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
        if (facts.bPcp || facts.bPcpRefused)
            continue;
        if (facts.IsIpv6()) {
            const auto client = CSocketAddress::Parse(facts.strClientV6);
            const std::vector<std::uint8_t> request = BuildPcpAnnounceRequest(client ? client->GetIPv6() : PcpAddress{});
            m_socket.SendTo(request.data(), static_cast<int>(request.size()), kPcpServerPort, facts.strGatewayV6);
            continue;
        }
        const std::vector<std::uint8_t> request =
            BuildPcpAnnounceRequest(Ipv4MappedAddress(HostOrderIpv4(facts.nClientAddress)));
        m_socket.SendTo(request.data(), static_cast<int>(request.size()), kPcpServerPort,
                          NetworkIpv4Text(facts.nGateway));
    }
}

void CGatewayProbe::SendNatPmp()
{
    const std::vector<std::uint8_t> request = BuildNatPmpExternalAddressRequest();
    for (const GatewayFacts& facts : m_facts) {
        if (facts.SpeaksNatPmp() || facts.IsIpv6())
            continue;
        m_socket.SendTo(request.data(), static_cast<int>(request.size()), kNatPmpServerPort,
                          NetworkIpv4Text(facts.nGateway));
    }
}

void CGatewayProbe::OnPcpRepeat()
{
    SendPcp();
    m_nPcpRepeatMs = std::min(m_nPcpRepeatMs * 2, kPcpLongestRepeatMs);
    m_pcpRepeat.Start(Spread(m_nPcpRepeatMs));
}

void CGatewayProbe::OnNatPmpRepeat()
{
    SendNatPmp();
    // RFC 6886 gives up after 64 s; the command's own deadline ends the probe long before.
    m_nNatPmpRepeatMs = std::min(m_nNatPmpRepeatMs * 2, 64000);
    m_natPmpRepeat.Start(m_nNatPmpRepeatMs);
}

void CGatewayProbe::OnDatagram()
{
    std::uint8_t buffer[1100];
    CString sender;
    UINT nSenderPort = 0;
    const int nRead = m_socket.ReceiveFrom(buffer, sizeof buffer, sender, nSenderPort);
    if (nRead < 0)
        return;
    if (nSenderPort != kPcpServerPort)
        return;
    std::uint32_t nSender = 0;
    const bool bIpv4 = ParseNetworkIpv4(sender, nSender);
    const auto pFacts = std::find_if(m_facts.begin(), m_facts.end(), [&](const GatewayFacts& facts) {
        return facts.IsIpv6() ? facts.strGatewayV6 == sender : bIpv4 && facts.nGateway == nSender;
    });
    // Only the gateway itself speaks for the gateway.
    if (pFacts == m_facts.end())
        return;
    const std::span<const std::uint8_t> reply(buffer, static_cast<std::size_t>(nRead));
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
        pFacts->nExternalAddress = natPmp->nExternalAddress;
    } else {
        return;
    }
    m_listener.OnGatewayAnswered(*pFacts);
}
