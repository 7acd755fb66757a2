// list --json: the router's entries and what this PC made, each as the one forwarding
// object, whatever the router wrote in its values.
#include "cli/list_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
using nlohmann::json;

ListOutcome AtUpnpRouter()
{
    ListOutcome outcome;
    outcome.bRouterFound = true;
    outcome.bSucceeded = true;
    outcome.upnp.strUrl = "10.77.0.1:5000/rootDesc.xml";
    outcome.thisPc = CThisPc({"10.77.0.2", "2001:DB8::20"});
    return outcome;
}

PortMappingEntry Entry()
{
    PortMappingEntry entry;
    entry.strClient = "10.77.0.2";
    entry.strPort = "8000";
    entry.strExternalPort = "8081";
    entry.strProtocol = "TCP";
    entry.strEnabled = "1";
    entry.strLeaseDuration = "0";
    entry.strDescription = "game";
    return entry;
}

TEST(ListJson, ARouterEntryIsTheForwardingObjectWithThePublicPort)
{
    ListOutcome outcome = AtUpnpRouter();
    outcome.upnp.entries = {Entry()};

    const json document = json::parse(ListJson(outcome));

    EXPECT_EQ(document, json::parse(R"({"router": "10.77.0.1", "router_url": "http://10.77.0.1:5000/rootDesc.xml",
        "protocol": "upnp", "complete": true, "entries": [{"protocol": "tcp", "external_port": 8081,
        "local_address": "10.77.0.2", "local_port": 8000, "remote_host": null, "lease_seconds": null,
        "description": "game", "enabled": true, "via": "upnp", "router": "10.77.0.1", "this_pc": true}]})"));
}

// A value the router wrote oddly is null, never a text in a number's place.
TEST(ListJson, EachValueAsTheRouterWroteIt)
{
    struct Case {
        const char* pszName;
        void (*change)(PortMappingEntry&);
        const char* pszField;
        json expected;
    };
    const Case cases[] = {
        {"udp in lower case", [](PortMappingEntry& e) { e.strProtocol = "udp"; }, "protocol", "udp"},
        {"another protocol", [](PortMappingEntry& e) { e.strProtocol = "SCTP"; }, "protocol", nullptr},
        {"a finite lease", [](PortMappingEntry& e) { e.strLeaseDuration = "3600"; }, "lease_seconds", 3600},
        {"the longest lease", [](PortMappingEntry& e) { e.strLeaseDuration = "4294967295"; }, "lease_seconds",
         4294967295u},
        {"a lease past 32 bits", [](PortMappingEntry& e) { e.strLeaseDuration = "4294967296"; }, "lease_seconds",
         nullptr},
        {"a lease in words", [](PortMappingEntry& e) { e.strLeaseDuration = "forever"; }, "lease_seconds", nullptr},
        {"a port with letters", [](PortMappingEntry& e) { e.strPort = "80x"; }, "local_port", nullptr},
        {"port 0", [](PortMappingEntry& e) { e.strExternalPort = "0"; }, "external_port", nullptr},
        {"a port past 65535", [](PortMappingEntry& e) { e.strExternalPort = "65536"; }, "external_port", nullptr},
        {"disabled", [](PortMappingEntry& e) { e.strEnabled = "0"; }, "enabled", false},
        {"enabled in words", [](PortMappingEntry& e) { e.strEnabled = "yes"; }, "enabled", nullptr},
        {"one remote host", [](PortMappingEntry& e) { e.strRemoteHost = "198.51.100.7"; }, "remote_host",
         "198.51.100.7"},
        {"another PC's", [](PortMappingEntry& e) { e.strClient = "10.77.0.9"; }, "this_pc", false},
        {"no client", [](PortMappingEntry& e) { e.strClient = ""; }, "local_address", nullptr},
        {"an empty description", [](PortMappingEntry& e) { e.strDescription = ""; }, "description", ""},
    };
    for (const Case& c : cases) {
        ListOutcome outcome = AtUpnpRouter();
        PortMappingEntry entry = Entry();
        c.change(entry);
        outcome.upnp.entries = {entry};

        EXPECT_EQ(json::parse(ListJson(outcome))["entries"][0][c.pszField], c.expected) << c.pszName;
    }
}

TEST(ListJson, WhatThisPcMadeComesFromTheStateFileWithTheTimeLeft)
{
    ListOutcome outcome = AtUpnpRouter();
    outcome.nNow = 1000;
    PinholeRecord pinhole;
    pinhole.strRouter = "http://[2001:db8::1]:5000/ctl/IP6FCtl";
    pinhole.strInternal = "2001:db8::20";
    pinhole.nPort = 25565;
    pinhole.nPinholeId = 7;
    pinhole.nExpiry = 4600;
    outcome.listed.pinholes.push_back(pinhole);
    PcpMappingRecord pcp;
    pcp.strGateway = "fe80::1";
    pcp.strInternal = "2001:db8::21";
    pcp.nPort = 3074;
    pcp.bTcp = false;
    pcp.nExternalPort = 40000;
    pcp.nExpiry = 1060;
    outcome.listed.mappings.push_back(pcp);

    const json entries = json::parse(ListJson(outcome))["entries"];

    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], json::parse(R"({"protocol": "tcp", "external_port": 25565, "local_address": "2001:db8::20",
        "local_port": 25565, "remote_host": null, "lease_seconds": 3600, "description": null, "enabled": true,
        "via": "pinhole", "router": "2001:db8::1", "this_pc": true})"));
    EXPECT_EQ(entries[1], json::parse(R"({"protocol": "udp", "external_port": 40000, "local_address": "2001:db8::21",
        "local_port": 3074, "remote_host": null, "lease_seconds": 60, "description": null, "enabled": true,
        "via": "pcp", "router": "fe80::1", "this_pc": false})"));
}

TEST(ListJson, TheRouterIsAnAddressWhicheverProtocolLed)
{
    ListOutcome gateway;
    gateway.bRouterFound = true;
    gateway.nProtocol = MappingProtocol::NatPmp;
    gateway.gatewayAddress = *CSocketAddress::Parse("10.77.0.1");
    const json atGateway = json::parse(ListJson(gateway));
    EXPECT_EQ(atGateway["router"], "10.77.0.1");
    EXPECT_TRUE(atGateway["router_url"].is_null());
    EXPECT_EQ(atGateway["protocol"], "natpmp");

    const json none = json::parse(ListJson(ListOutcome{}));
    EXPECT_TRUE(none["router"].is_null());
    EXPECT_TRUE(none["protocol"].is_null());
    EXPECT_EQ(none["complete"], false);
    EXPECT_EQ(none["entries"], json::array());
}

// A router's description in its own code page must not end the command.
TEST(ListJson, BytesThatAreNotUtf8AreReplaced)
{
    ListOutcome outcome = AtUpnpRouter();
    PortMappingEntry entry = Entry();
    entry.strDescription = "Caf\xe9";
    outcome.upnp.entries = {entry};

    EXPECT_EQ(json::parse(ListJson(outcome))["entries"][0]["description"], "Caf\xef\xbf\xbd");
}
} // namespace
