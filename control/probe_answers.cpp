#include "control/probe_answers.h"

#include "control/local_addresses.h"
#include "protocol/ipv4_text.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <algorithm>
#include <optional>

namespace {
ProbeAction Act(ProbeAction::Kind nKind)
{
    ProbeAction action;
    action.nKind = nKind;
    return action;
}
} // namespace

ProbeActions CProbeAnswers::Start(const SearchNetworks& networks, unsigned nGatewayPort)
{
    m_facts.clear();
    for (std::uint32_t nGateway : networks.gateways) {
        GatewayFacts facts;
        facts.gatewayAddress = CSocketAddress::FromIPv4(nGateway, nGatewayPort);
        if (const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nGateway))
            facts.clientAddress = CSocketAddress::FromIPv4(pNetwork->nAddress);
        else if (!networks.networks.empty())
            facts.clientAddress = CSocketAddress::FromIPv4(networks.networks.front().nAddress);
        m_facts.push_back(facts);
    }
    return AskFrom(CSocketAddress());
}

ProbeActions CProbeAnswers::StartV6(const CString& clientAddress, const std::vector<GatewayV6>& gateways,
                                    unsigned nInterface, unsigned nGatewayPort)
{
    m_facts.clear();
    const auto client = CSocketAddress::Parse(clientAddress);
    if (!client || !client->IsIPv6())
        return {};
    for (const CSocketAddress& gateway : Ipv6GatewaysOn(gateways, nInterface, nGatewayPort)) {
        GatewayFacts facts;
        facts.gatewayAddress = gateway;
        facts.clientAddress = *client;
        m_facts.push_back(facts);
    }
    return AskFrom(*client);
}

ProbeActions CProbeAnswers::AskFrom(const CSocketAddress& localAddress) const
{
    if (m_facts.empty())
        return {};
    ProbeActions actions;
    ProbeAction open = Act(ProbeAction::Kind::OpenSocket);
    open.address = localAddress;
    actions.push_back(open);
    actions.push_back(Act(ProbeAction::Kind::StartPcpRepeats));
    if (!m_facts.front().IsIpv6())
        actions.push_back(Act(ProbeAction::Kind::StartNatPmpRepeats));
    return actions;
}

const GatewayFacts* CProbeAnswers::Leader() const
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

ProbeActions CProbeAnswers::OnPcpRepeat() const
{
    ProbeActions actions;
    for (const GatewayFacts& facts : m_facts) {
        if (facts.bPcp || facts.bPcpRefused)
            continue;
        ProbeAction send = Act(ProbeAction::Kind::Send);
        send.datagram = BuildPcpAnnounceRequest(facts.clientAddress.GetMappedIPv6());
        send.address = facts.gatewayAddress;
        actions.push_back(std::move(send));
    }
    return actions;
}

ProbeActions CProbeAnswers::OnNatPmpRepeat() const
{
    ProbeActions actions;
    const std::vector<std::uint8_t> request = BuildNatPmpExternalAddressRequest();
    for (const GatewayFacts& facts : m_facts) {
        if (facts.SpeaksNatPmp() || facts.IsIpv6())
            continue;
        ProbeAction send = Act(ProbeAction::Kind::Send);
        send.datagram = request;
        send.address = facts.gatewayAddress;
        actions.push_back(std::move(send));
    }
    return actions;
}

ProbeActions CProbeAnswers::OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender)
{
    // Only the gateway itself speaks for the gateway: its own address and port 5351.
    const auto pFacts = std::find_if(m_facts.begin(), m_facts.end(),
                                     [&](const GatewayFacts& facts) { return facts.gatewayAddress == sender; });
    if (pFacts == m_facts.end())
        return {};
    const PcpReply pcp = ReadPcpAnnounceReply(datagram);
    if (pcp.kind == PcpReplyKind::NatPmpOnly || (pcp.kind == PcpReplyKind::Answer && pcp.nVersion == 0)) {
        pFacts->bPcpRefused = true;
    } else if (pcp.kind == PcpReplyKind::Answer && pcp.nVersion == 2) {
        pFacts->bPcp = true;
        pFacts->nPcpEpoch = pcp.nEpoch;
    } else if (const auto natPmp = pFacts->IsIpv6() ? std::nullopt : ReadNatPmpExternalAddressReply(datagram);
               natPmp && natPmp->nResult == 0) {
        pFacts->bNatPmp = true;
        pFacts->nNatPmpEpoch = natPmp->nEpoch;
        pFacts->externalAddress = CSocketAddress::FromIPv4(NetworkOrderIpv4(natPmp->nExternalAddress));
    } else {
        return {};
    }
    return {Act(ProbeAction::Kind::Answered)};
}
