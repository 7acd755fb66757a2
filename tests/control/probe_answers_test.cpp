// The PCP and NAT-PMP probe on its own: a start, a repeat of either protocol and each
// datagram go in, and the actions that come out are checked as lines a test can read,
// with the gateways' facts. No socket, no timer, no read of the system.
#include "control/probe_answers.h"

#include "protocol/natpmp.h"
#include "protocol/pcp.h"
#include "tests/support/scripted_gateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

constexpr unsigned kPort = 5351;
constexpr std::uint32_t kEpoch = 1200;
constexpr std::uint32_t kExternal = 0xCB007105; // 203.0.113.5

CSocketAddress Address(const char* pszText, unsigned nPort = 0)
{
    return *CSocketAddress::Parse(pszText, nPort);
}

// Network byte order, as the system's networks and gateways come.
std::uint32_t Ipv4(const char* pszText)
{
    return Address(pszText).GetIPv4();
}

// "192.168.1.1 port 5351"; the address alone without a port.
std::string Where(const CSocketAddress& address)
{
    std::string text = address.ToString().GetString();
    if (address.GetPort() != 0)
        text += " port " + std::to_string(address.GetPort());
    return text;
}

LocalNetwork Network(std::uint32_t nAddress, std::uint32_t nMask)
{
    LocalNetwork network;
    network.nAddress = nAddress;
    network.nMask = nMask;
    return network;
}

// Two networks, 192.168.1.0/24 and 10.0.0.0/8, and their gateways.
SearchNetworks TwoNetworks()
{
    SearchNetworks networks;
    networks.networks = {Network(Ipv4("192.168.1.20"), Ipv4("255.255.255.0")), Network(Ipv4("10.1.2.3"), Ipv4("255.0.0.0"))};
    networks.gateways = {Ipv4("192.168.1.1"), Ipv4("10.0.0.1")};
    return networks;
}

Bytes PcpAnnounceFrom(const char* pszClient)
{
    return BuildPcpAnnounceRequest(Address(pszClient).GetMappedIPv6());
}

std::string Kind(ProbeAction::Kind nKind)
{
    switch (nKind) {
    case ProbeAction::Kind::OpenSocket: return "open";
    case ProbeAction::Kind::StartPcpRepeats: return "repeat pcp";
    case ProbeAction::Kind::StartNatPmpRepeats: return "repeat nat-pmp";
    case ProbeAction::Kind::Send: return "send";
    case ProbeAction::Kind::Answered: return "answered";
    }
    return "?";
}

// "send pcp from 192.168.1.20 to 192.168.1.1 port 5351", "send nat-pmp to ...", "open any".
Lines Read(const ProbeActions& actions)
{
    Lines lines;
    for (const ProbeAction& action : actions) {
        std::string line = Kind(action.nKind);
        if (action.nKind == ProbeAction::Kind::OpenSocket)
            line += " " + (action.address.IsAny() ? std::string("any") : Where(action.address));
        if (action.nKind == ProbeAction::Kind::Send) {
            if (IsPcpAnnounce(action.datagram)) {
                // The ANNOUNCE names its client in bytes 8 to 23.
                std::array<std::uint8_t, 16> client{};
                std::copy(action.datagram.begin() + 8, action.datagram.begin() + 24, client.begin());
                const CSocketAddress from = CSocketAddress::FromIPv6(client);
                constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
                const bool bMapped = std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), client.begin());
                std::uint32_t nIpv4 = 0;
                std::memcpy(&nIpv4, client.data() + 12, 4);
                line += " pcp from " + Where(bMapped ? CSocketAddress::FromIPv4(nIpv4) : from);
            } else if (IsNatPmpExternalAddress(action.datagram)) {
                line += " nat-pmp";
            } else {
                line += " ?";
            }
            line += " to " + Where(action.address);
        }
        lines.push_back(line);
    }
    return lines;
}

Lines FactsOf(const CProbeAnswers& answers)
{
    Lines lines;
    for (const GatewayFacts& facts : answers.Facts())
        lines.push_back(Where(facts.gatewayAddress) + " from " + Where(facts.clientAddress));
    return lines;
}
} // namespace

// Which gateways are asked, from which address, and with which protocols.
TEST(ProbeAnswers, IPv4StartAsksEachGatewayFromThisPCsAddressOnItsNetwork)
{
    struct Case {
        const char* pszName;
        SearchNetworks networks;
        Lines facts;
        Lines actions;
    };
    SearchNetworks strayGateway = TwoNetworks();
    strayGateway.gateways = {Ipv4("172.16.0.1")};
    SearchNetworks noGateway = TwoNetworks();
    noGateway.gateways.clear();
    SearchNetworks noNetwork;
    noNetwork.gateways = {Ipv4("192.168.1.1")};
    const Case cases[] = {
        {"each gateway from its own network's address", TwoNetworks(),
         {"192.168.1.1 port 5351 from 192.168.1.20", "10.0.0.1 port 5351 from 10.1.2.3"},
         {"open any", "repeat pcp", "repeat nat-pmp"}},
        // A gateway on no network of this PC's (a route through a tunnel) is asked from
        // the first network's address.
        {"a gateway on none of the networks", strayGateway, {"172.16.0.1 port 5351 from 192.168.1.20"},
         {"open any", "repeat pcp", "repeat nat-pmp"}},
        {"no gateway: nothing is asked", noGateway, {}, {}},
        {"no network: asked from the any address", noNetwork, {"192.168.1.1 port 5351 from 0.0.0.0"},
         {"open any", "repeat pcp", "repeat nat-pmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CProbeAnswers answers;
        EXPECT_EQ(Read(answers.Start(c.networks, kPort)), c.actions);
        EXPECT_EQ(FactsOf(answers), c.facts);
    }
}

TEST(ProbeAnswers, IPv6StartAsksTheGatewaysOnTheAddressInterfaceOverPcpAlone)
{
    const std::vector<GatewayV6> gateways = {{"fe80::1", 2}, {"fe80::2", 3}, {"2001:db8::1", 2}};
    struct Case {
        const char* pszName;
        const char* pszClient;
        unsigned nInterface;
        Lines facts;
        Lines actions;
    };
    const Case cases[] = {
        {"the gateways on interface 2, from the address", "2001:db8::20", 2,
         {"fe80::1%2 port 5351 from 2001:db8::20", "2001:db8::1 port 5351 from 2001:db8::20"},
         {"open 2001:db8::20", "repeat pcp"}},
        {"any interface", "2001:db8::20", 0,
         {"fe80::1%2 port 5351 from 2001:db8::20", "fe80::2%3 port 5351 from 2001:db8::20",
          "2001:db8::1 port 5351 from 2001:db8::20"},
         {"open 2001:db8::20", "repeat pcp"}},
        {"no gateway on the interface", "2001:db8::20", 7, {}, {}},
        {"an IPv4 address is no IPv6 client", "192.168.1.20", 2, {}, {}},
        {"no address at all", "", 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CProbeAnswers answers;
        answers.Start(TwoNetworks(), kPort); // what an earlier start found goes
        EXPECT_EQ(Read(answers.StartV6(c.pszClient, gateways, c.nInterface, kPort)), c.actions);
        EXPECT_EQ(FactsOf(answers), c.facts);
    }
}

// Each repeat asks only the gateways that have not answered its protocol.
TEST(ProbeAnswers, RepeatsAskOnlyTheGatewaysStillSilentInTheirProtocol)
{
    SearchNetworks networks = TwoNetworks();
    networks.networks.push_back(Network(Ipv4("172.16.0.9"), Ipv4("255.255.0.0")));
    networks.gateways.push_back(Ipv4("172.16.0.1"));
    CProbeAnswers answers;
    answers.Start(networks, kPort);
    EXPECT_EQ(Read(answers.OnPcpRepeat()), (Lines{"send pcp from 192.168.1.20 to 192.168.1.1 port 5351",
                                                  "send pcp from 10.1.2.3 to 10.0.0.1 port 5351",
                                                  "send pcp from 172.16.0.9 to 172.16.0.1 port 5351"}));
    EXPECT_EQ(Read(answers.OnNatPmpRepeat()), (Lines{"send nat-pmp to 192.168.1.1 port 5351",
                                                     "send nat-pmp to 10.0.0.1 port 5351",
                                                     "send nat-pmp to 172.16.0.1 port 5351"}));

    // The first answers PCP, the second refuses it as a NAT-PMP gateway, the third is
    // silent in PCP but answers NAT-PMP.
    const Bytes announce = PcpAnnounceFrom("192.168.1.20");
    answers.OnDatagram(PcpReplyTo(announce, 0, 0, kEpoch), Address("192.168.1.1", kPort));
    answers.OnDatagram(NatPmpRefusalOf(announce, kEpoch), Address("10.0.0.1", kPort));
    answers.OnDatagram(NatPmpExternalAddressAnswer(0, kEpoch, kExternal), Address("172.16.0.1", kPort));
    EXPECT_EQ(Read(answers.OnPcpRepeat()), (Lines{"send pcp from 172.16.0.9 to 172.16.0.1 port 5351"}));
    // A PCP answer says nothing of NAT-PMP: the first is still asked that.
    EXPECT_EQ(Read(answers.OnNatPmpRepeat()), (Lines{"send nat-pmp to 192.168.1.1 port 5351"}));
}

TEST(ProbeAnswers, IPv6RepeatsAskPcpAloneAndStopOnceAnswered)
{
    CProbeAnswers answers;
    answers.StartV6("2001:db8::20", {{"fe80::1", 2}, {"fe80::2", 2}}, 2, kPort);
    EXPECT_EQ(Read(answers.OnPcpRepeat()), (Lines{"send pcp from 2001:db8::20 to fe80::1%2 port 5351",
                                                  "send pcp from 2001:db8::20 to fe80::2%2 port 5351"}));
    EXPECT_EQ(Read(answers.OnNatPmpRepeat()), Lines{});
    answers.OnDatagram(PcpReplyTo(PcpAnnounceFrom("2001:db8::20"), 0, 0, kEpoch), Address("fe80::2%2", kPort));
    EXPECT_EQ(Read(answers.OnPcpRepeat()), (Lines{"send pcp from 2001:db8::20 to fe80::1%2 port 5351"}));
}

// Which datagrams count, and what each says of its gateway.
TEST(ProbeAnswers, OnlyTheGatewaysOwnAnswersCount)
{
    const Bytes announce = PcpAnnounceFrom("192.168.1.20");
    Bytes versionZeroRefusal = PcpReplyTo(announce, 1, 0, kEpoch); // UNSUPP_VERSION
    versionZeroRefusal[0] = 0;
    Bytes versionOneRefusal = versionZeroRefusal;
    versionOneRefusal[0] = 1;
    struct Case {
        const char* pszName;
        Bytes datagram;
        CSocketAddress sender;
        bool bAnswered;
        bool bPcp;
        bool bPcpRefused;
        bool bNatPmp;
    };
    const Case cases[] = {
        {"a PCP answer", PcpReplyTo(announce, 0, 0, kEpoch), Address("192.168.1.1", kPort), true, true, false, false},
        {"a PCP answer with a result code still tells PCP", PcpReplyTo(announce, 8, 0, kEpoch),
         Address("192.168.1.1", kPort), true, true, false, false},
        {"from the gateway's address but another port", PcpReplyTo(announce, 0, 0, kEpoch),
         Address("192.168.1.1", 5350), false, false, false, false},
        {"from another host on the gateway's port", PcpReplyTo(announce, 0, 0, kEpoch),
         Address("192.168.1.7", kPort), false, false, false, false},
        {"NAT-PMP's 8-byte refusal of PCP", NatPmpRefusalOf(announce, kEpoch), Address("192.168.1.1", kPort), true,
         false, true, false},
        {"a PCP refusal naming version 0", versionZeroRefusal, Address("192.168.1.1", kPort), true, false, true,
         false},
        {"a PCP refusal naming version 1 tells nothing", versionOneRefusal, Address("192.168.1.1", kPort), false,
         false, false, false},
        {"a NAT-PMP external address", NatPmpExternalAddressAnswer(0, kEpoch, kExternal),
         Address("192.168.1.1", kPort), true, false, false, true},
        {"a NAT-PMP error result", NatPmpExternalAddressAnswer(3, kEpoch, 0), Address("192.168.1.1", kPort), false,
         false, false, false},
        {"bytes that are neither", Bytes{1, 2, 3, 4}, Address("192.168.1.1", kPort), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CProbeAnswers answers;
        answers.Start(TwoNetworks(), kPort);
        EXPECT_EQ(Read(answers.OnDatagram(c.datagram, c.sender)), c.bAnswered ? Lines{"answered"} : Lines{});
        const GatewayFacts& facts = answers.Facts().front();
        EXPECT_EQ(facts.bPcp, c.bPcp);
        EXPECT_EQ(facts.bPcpRefused, c.bPcpRefused);
        EXPECT_EQ(facts.bNatPmp, c.bNatPmp);
        EXPECT_FALSE(answers.Facts().back().Answered());
    }
}

TEST(ProbeAnswers, AnswersKeepTheirEpochsAndTheExternalAddress)
{
    CProbeAnswers answers;
    answers.Start(TwoNetworks(), kPort);
    answers.OnDatagram(PcpReplyTo(PcpAnnounceFrom("192.168.1.20"), 0, 0, kEpoch), Address("192.168.1.1", kPort));
    answers.OnDatagram(NatPmpExternalAddressAnswer(0, kEpoch + 7, kExternal), Address("192.168.1.1", kPort));
    const GatewayFacts& facts = answers.Facts().front();
    EXPECT_EQ(facts.nPcpEpoch, kEpoch);
    EXPECT_EQ(facts.nNatPmpEpoch, kEpoch + 7);
    EXPECT_EQ(Where(facts.externalAddress), "203.0.113.5");
}

TEST(ProbeAnswers, NatPmpOverIPv6IsIgnored)
{
    CProbeAnswers answers;
    answers.StartV6("2001:db8::20", {{"fe80::1", 2}}, 2, kPort);
    EXPECT_EQ(Read(answers.OnDatagram(NatPmpExternalAddressAnswer(0, kEpoch, kExternal), Address("fe80::1%2", kPort))),
              Lines{});
    EXPECT_FALSE(answers.Facts().front().Answered());
    EXPECT_EQ(answers.Leader(), nullptr);
    // A PCP gateway's IPv6 answer counts.
    EXPECT_EQ(Read(answers.OnDatagram(PcpReplyTo(PcpAnnounceFrom("2001:db8::20"), 0, 0, kEpoch),
                                      Address("fe80::1%2", kPort))),
              Lines{"answered"});
}

// The leader: the first that speaks PCP, else the first that speaks NAT-PMP over IPv4.
TEST(ProbeAnswers, TheFirstPcpGatewayLeadsElseTheFirstNatPmpOne)
{
    const Bytes announce = PcpAnnounceFrom("192.168.1.20");
    const Bytes pcp = PcpReplyTo(announce, 0, 0, kEpoch);
    const Bytes refusal = NatPmpRefusalOf(announce, kEpoch);
    const Bytes natPmp = NatPmpExternalAddressAnswer(0, kEpoch, kExternal);
    SearchNetworks networks = TwoNetworks();
    networks.gateways.push_back(Ipv4("192.168.1.254"));
    const CSocketAddress first = Address("192.168.1.1", kPort);
    const CSocketAddress second = Address("10.0.0.1", kPort);
    const CSocketAddress third = Address("192.168.1.254", kPort);
    struct Answer {
        const Bytes* pDatagram;
        CSocketAddress sender;
    };
    struct Case {
        const char* pszName;
        std::vector<Answer> answers;
        const char* pszLeader; // nullptr: none
    };
    const Case cases[] = {
        {"none answered", {}, nullptr},
        {"PCP at a later gateway beats NAT-PMP at an earlier", {{&natPmp, first}, {&pcp, third}}, "192.168.1.254 port 5351"},
        {"the first in the gateways' order of two PCP ones", {{&pcp, third}, {&pcp, second}}, "10.0.0.1 port 5351"},
        {"a refusal of PCP is NAT-PMP", {{&refusal, second}, {&natPmp, third}}, "10.0.0.1 port 5351"},
        {"NAT-PMP alone", {{&natPmp, third}}, "192.168.1.254 port 5351"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CProbeAnswers answers;
        answers.Start(networks, kPort);
        for (const Answer& answer : c.answers)
            answers.OnDatagram(*answer.pDatagram, answer.sender);
        const GatewayFacts* pLeader = answers.Leader();
        EXPECT_EQ(pLeader ? Where(pLeader->gatewayAddress) : "none", c.pszLeader ? c.pszLeader : "none");
    }
}
