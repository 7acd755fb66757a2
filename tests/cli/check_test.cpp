// What check makes of the facts a command gathered: the kind of the external address,
// the closing verdict, and the JSON document scripts read.
#include "cli/check.h"
#include "protocol/ipv4_text.h"
#include "protocol/upnp_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
std::uint32_t Net(const char* pszAddress)
{
    std::uint32_t nAddress = 0;
    ParseNetworkIpv4(pszAddress, nAddress);
    return nAddress;
}

TEST(CheckReport, ExternalAddressesAreToldApart)
{
    struct Case {
        const char* pszAddress;
        AddressKind nKind;
    };
    for (const Case& c : {Case{"11.77.0.1", AddressKind::Public}, Case{"100.128.0.1", AddressKind::Public},
                          Case{"192.168.1.1", AddressKind::Private}, Case{"10.0.0.1", AddressKind::Private},
                          Case{"172.31.0.1", AddressKind::Private}, Case{"100.64.0.1", AddressKind::Shared},
                          Case{"100.127.255.255", AddressKind::Shared}, Case{"", AddressKind::Missing},
                          Case{"0.0.0.0", AddressKind::Missing}, Case{"router", AddressKind::Missing}}) {
        EXPECT_EQ(ClassifyExternalAddress(c.pszAddress), c.nKind) << c.pszAddress;
    }
}

// A PC on 192.168.1.20/24 whose default gateway is 192.168.1.1.
CheckFacts HomeNetwork()
{
    CheckFacts facts;
    LocalNetwork network;
    network.nAddress = Net("192.168.1.20");
    network.nMask = Net("255.255.255.0");
    facts.networks.networks = {network};
    facts.networks.gateways = {Net("192.168.1.1")};
    GatewayFacts gateway;
    gateway.gatewayAddress = CSocketAddress::FromIPv4(Net("192.168.1.1"), 5351);
    gateway.clientAddress = CSocketAddress::FromIPv4(network.nAddress);
    facts.gateways = {gateway};
    return facts;
}

// The IPv6 firewall of the sandbox's router as a check reads it: on, opening pinholes.
FirewallFacts OpenFirewall()
{
    FirewallFacts firewall;
    firewall.strAddress = "2001:db8::10";
    firewall.strRouterUrl = "[2001:db8::1]:5000/rootDesc.xml";
    firewall.bServiceFound = true;
    firewall.bStatusRead = true;
    firewall.bEnabled = true;
    firewall.bInboundAllowed = true;
    return firewall;
}

TEST(CheckReport, TheIpv6FirewallIsToldAsFarAsTheCheckGot)
{
    struct Case {
        const char* pszName;
        std::function<void(FirewallFacts&)> setUp;
        const char* pszLine;
    };
    const Case cases[] = {
        {"no public IPv6 address", [](FirewallFacts& firewall) { firewall = FirewallFacts{}; },
         "IPv6: this PC has no public IPv6 address."},
        {"no router over IPv6", [](FirewallFacts& firewall) { firewall.strRouterUrl.Empty(); },
         "IPv6 from 2001:db8::10: no UPnP router answered over IPv6"},
        {"no firewall service",
         [](FirewallFacts& firewall) {
             firewall.bServiceFound = false;
             firewall.bStatusRead = false;
         },
         "IPv6 from 2001:db8::10: http://[2001:db8::1]:5000/rootDesc.xml, no IPv6 firewall control"},
        {"status not read", [](FirewallFacts& firewall) { firewall.bStatusRead = false; },
         "IPv6 from 2001:db8::10: http://[2001:db8::1]:5000/rootDesc.xml, the IPv6 firewall's status was not read"},
        {"firewall off", [](FirewallFacts& firewall) { firewall.bEnabled = false; },
         "IPv6 from 2001:db8::10: http://[2001:db8::1]:5000/rootDesc.xml, IPv6 firewall off: every port of this "
         "address is reachable"},
        {"pinholes allowed", [](FirewallFacts&) {},
         "IPv6 from 2001:db8::10: http://[2001:db8::1]:5000/rootDesc.xml, IPv6 firewall on, pinholes allowed"},
        {"no pinholes allowed", [](FirewallFacts& firewall) { firewall.bInboundAllowed = false; },
         "IPv6 from 2001:db8::10: http://[2001:db8::1]:5000/rootDesc.xml, IPv6 firewall on, no pinholes allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CheckFacts facts = HomeNetwork();
        facts.firewall = OpenFirewall();
        c.setUp(facts.firewall);
        const std::vector<std::string> lines = CheckReportLines(facts);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.pszLine);
    }
    CheckFacts facts = HomeNetwork();
    facts.firewall = OpenFirewall();
    const nlohmann::json json = nlohmann::json::parse(CheckJson(facts));
    EXPECT_EQ(json["ipv6_firewall"]["local_address"], "2001:db8::10");
    EXPECT_EQ(json["ipv6_firewall"]["router"], "2001:db8::1");
    EXPECT_EQ(json["ipv6_firewall"]["router_url"], "http://[2001:db8::1]:5000/rootDesc.xml");
    EXPECT_EQ(json["ipv6_firewall"]["pinholes_allowed"], true);
    EXPECT_EQ(json["protocol"], "pinhole");
    EXPECT_TRUE(nlohmann::json::parse(CheckJson(HomeNetwork()))["ipv6_firewall"].is_null());
}

TEST(CheckReport, TheClosingLineSaysWhatWorksOrWhyNothingDoes)
{
    struct Case {
        const char* pszName;
        std::function<void(CheckFacts&)> setUp;
        const char* pszVerdict;
    };
    const Case cases[] = {
        {"UPnP IGD v2",
         [](CheckFacts& facts) {
             facts.bUpnpWorks = true;
             facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml";
             facts.upnp.strServiceType = kIpV2ServiceType;
             facts.gateways[0].bPcp = true;
         },
         "Ports can be forwarded here with UPnP (IGD v2)."},
        {"UPnP IGD v1",
         [](CheckFacts& facts) {
             facts.bUpnpWorks = true;
             facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml";
             facts.upnp.strServiceType = kServiceType;
         },
         "Ports can be forwarded here with UPnP (IGD v1)."},
        {"a UPnP router that failed, PCP beside it",
         [](CheckFacts& facts) {
             facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml";
             facts.gateways[0].bPcp = true;
             facts.gateways[0].bNatPmp = true;
         },
         "Ports can be forwarded here with PCP."},
        {"PCP refused naming version 0",
         [](CheckFacts& facts) { facts.gateways[0].bPcpRefused = true; }, "Ports can be forwarded here with NAT-PMP."},
        {"a UPnP router that failed alone",
         [](CheckFacts& facts) { facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml"; },
         "No gateway offers port forwarding: the router that answered UPnP did not finish the check; see the lines "
         "above."},
        {"a silent gateway", [](CheckFacts&) {},
         "No gateway offers port forwarding: the gateway answers neither UPnP nor PCP nor NAT-PMP; they may be turned "
         "off in its settings."},
        {"no gateway",
         [](CheckFacts& facts) {
             facts.networks.gateways.clear();
             facts.gateways.clear();
         },
         "No gateway offers port forwarding: this PC has no default gateway."},
        {"IPv4 shut, the IPv6 firewall opens pinholes",
         [](CheckFacts& facts) { facts.firewall = OpenFirewall(); },
         "Ports can be opened here over IPv6 only: map this PC's IPv6 address 2001:db8::10."},
        {"IPv4 shut, the IPv6 firewall off",
         [](CheckFacts& facts) {
             facts.firewall = OpenFirewall();
             facts.firewall.bEnabled = false;
             facts.firewall.bInboundAllowed = false;
         },
         "Ports can be opened here over IPv6 only: map this PC's IPv6 address 2001:db8::10."},
        {"IPv4 shut, the IPv6 firewall allows no pinholes",
         [](CheckFacts& facts) {
             facts.firewall = OpenFirewall();
             facts.firewall.bInboundAllowed = false;
         },
         "No gateway offers port forwarding: the gateway answers neither UPnP nor PCP nor NAT-PMP; they may be "
         "turned off in its settings."},
        {"UPnP and the IPv6 firewall: forwarding comes first",
         [](CheckFacts& facts) {
             facts.bUpnpWorks = true;
             facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml";
             facts.upnp.strServiceType = kServiceType;
             facts.firewall = OpenFirewall();
         },
         "Ports can be forwarded here with UPnP (IGD v1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CheckFacts facts = HomeNetwork();
        c.setUp(facts);

        const std::vector<std::string> lines = CheckReportLines(facts);

        EXPECT_EQ(lines.back(), c.pszVerdict);
        EXPECT_EQ(CheckFindsAWay(facts), std::string(c.pszVerdict).rfind("Ports can", 0) == 0);
        EXPECT_EQ(nlohmann::json::parse(CheckJson(facts))["summary"], c.pszVerdict);
    }
}

TEST(CheckReport, EachRouterAndGatewayIsToldUnderItsNetwork)
{
    CheckFacts facts = HomeNetwork();
    facts.upnp.strUrl = "192.168.1.1:5000/rootDesc.xml";
    facts.upnp.strModel = "MiniUPnPd 2.3";
    facts.upnp.strServiceType = kIpV2ServiceType;
    facts.upnp.bExternalAddressGiven = true;
    facts.upnp.strExternalAddress = "100.64.3.4";
    facts.upnp.otherRouters = {"192.168.1.7:49152/desc.xml"};
    facts.bUpnpWorks = true;
    facts.gateways[0].bNatPmp = true;
    facts.gateways[0].nNatPmpEpoch = 77;
    facts.gateways[0].externalAddress = CSocketAddress::FromIPv4(NetworkOrderIpv4(0x64400304)); // 100.64.3.4

    EXPECT_EQ(CheckReportLines(facts),
              (std::vector<std::string>{
                  "Network 192.168.1.20/24:",
                  "  UPnP Router: http://192.168.1.1:5000/rootDesc.xml, Model: MiniUPnPd 2.3, Service: "
                  "urn:schemas-upnp-org:service:WANIPConnection:2, External Address: 100.64.3.4 (shared)",
                  "  Other UPnP Router: http://192.168.1.7:49152/desc.xml",
                  "  Gateway 192.168.1.1: NAT-PMP version 0, epoch 77, External Address: 100.64.3.4 (shared)",
                  "IPv6: this PC has no public IPv6 address.",
                  "Ports can be forwarded here with UPnP (IGD v2)."}));

    const nlohmann::json json = nlohmann::json::parse(CheckJson(facts));
    EXPECT_EQ(json["protocol"], "upnp");
    EXPECT_EQ(json["works"], true);
    EXPECT_EQ(json["networks"][0]["prefix"], 24);
    EXPECT_EQ(json["upnp_routers"][0]["external_address_kind"], "shared");
    EXPECT_EQ(json["upnp_routers"][1]["url"], "http://192.168.1.7:49152/desc.xml");
    EXPECT_EQ(json["networks"][0]["local_address"], "192.168.1.20");
    EXPECT_EQ(json["upnp_routers"][0]["local_address"], "192.168.1.20");
    EXPECT_EQ(json["gateways"][0]["local_address"], "192.168.1.20");
    EXPECT_TRUE(json["gateways"][0]["pcp"].is_null());
    EXPECT_EQ(json["gateways"][0]["natpmp"]["epoch"], 77);
}
} // namespace
