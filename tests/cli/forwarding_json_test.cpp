#include "cli/forwarding_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
ForwardingResult Mapped()
{
    ForwardingResult result;
    result.forwarding = {27015, false};
    result.nOutcome = ForwardingResult::Outcome::Done;
    result.nProtocol = MappingProtocol::Pcp;
    result.strAddress = "192.168.1.20";
    result.granted.nProtocol = MappingProtocol::Pcp;
    result.granted.bTcp = false;
    result.granted.strInternalAddress = "192.168.1.20";
    result.granted.nInternalPort = 27015;
    result.granted.strRouterHost = "192.168.1.1";
    result.granted.nExternalPort = 40000;
    result.granted.strExternalAddress = "198.51.100.20";
    result.granted.nLeaseSeconds = 7200;
    result.strLastLine = "Lease Duration: 7200";
    return result;
}

TEST(ForwardingJson, NamesEachForwardingWithWhatTheRouterGranted)
{
    ForwardingReport report;
    report.bRouterFound = true;
    report.nProtocol = MappingProtocol::Pcp;
    report.strRouter = "192.168.1.1";
    report.thisPc = CThisPc({"192.168.1.20"});
    report.results.push_back(Mapped());
    ForwardingResult refused;
    refused.forwarding = {8080, true};
    refused.nExternalPortAsked = 80;
    refused.nOutcome = ForwardingResult::Outcome::Failed;
    refused.strLastLine = "Use --any-port to Let the Router Choose Another Public Port.";
    report.results.push_back(refused);
    ForwardingResult skipped;
    skipped.forwarding = {8081, true};
    report.results.push_back(skipped);

    const auto document = nlohmann::json::parse(ForwardingJson(report, true));

    EXPECT_EQ(document["command"], "map");
    EXPECT_EQ(document["router"], "192.168.1.1");
    EXPECT_TRUE(document["router_url"].is_null());
    EXPECT_EQ(document["protocol"], "pcp");
    EXPECT_EQ(document["complete"], false);
    const auto& forwardings = document["forwardings"];
    ASSERT_EQ(forwardings.size(), 3u);
    // PCP carries no description.
    EXPECT_EQ(forwardings[0], nlohmann::json::parse(R"({"protocol": "udp", "external_port": 40000,
        "local_address": "192.168.1.20", "local_port": 27015, "remote_host": null, "lease_seconds": 7200,
        "description": null, "enabled": true, "via": "pcp", "router": "192.168.1.1", "this_pc": true,
        "external_address": "198.51.100.20", "outcome": "mapped",
        "reason": "The router forwards public port 40000 to port 27015.", "unread": null})"));
    EXPECT_EQ(forwardings[1]["outcome"], "failed");
    EXPECT_EQ(forwardings[1]["external_port"], 80);
    EXPECT_EQ(forwardings[1]["local_port"], 8080);
    EXPECT_TRUE(forwardings[1]["lease_seconds"].is_null());
    EXPECT_TRUE(forwardings[1]["enabled"].is_null());
    EXPECT_EQ(forwardings[1]["reason"], "Use --any-port to Let the Router Choose Another Public Port.");
    EXPECT_EQ(forwardings[2]["outcome"], "not tried");
    EXPECT_TRUE(forwardings[2]["via"].is_null());
    EXPECT_TRUE(forwardings[2]["router"].is_null());
}

// The router made it, then its look-up went unanswered: mapped, with what is not known.
TEST(ForwardingJson, AMadeForwardingSaysWhatWentUnread)
{
    struct Case {
        MappingUnread nUnread;
        const char* pszLine;
        const char* pszUnread;
        bool bLeaseKnown;
    };
    for (const Case& c : {Case{MappingUnread::Lease, "The Port Mapping Is Made; Its Lease Could Not Be Read.", "lease", false},
                          Case{MappingUnread::ExternalAddress,
                               "The Port Mapping Is Made; Its External Address Could Not Be Read.", "external_address",
                               true}}) {
        ForwardingReport report;
        report.bRouterFound = true;
        ForwardingResult made = Mapped();
        made.granted.nUnread = c.nUnread;
        made.granted.strExternalAddress.Empty();
        made.strLastLine = c.pszLine;
        report.results.push_back(made);

        const auto entry = nlohmann::json::parse(ForwardingJson(report, true))["forwardings"][0];

        EXPECT_EQ(entry["outcome"], "mapped");
        EXPECT_EQ(entry["unread"], c.pszUnread);
        EXPECT_EQ(entry["reason"], c.pszLine);
        EXPECT_TRUE(entry["external_address"].is_null());
        EXPECT_EQ(entry["lease_seconds"].is_null(), !c.bLeaseKnown);
    }
}

TEST(ForwardingJson, AnUnmapIsCompleteWhenEveryRemovalWasDone)
{
    ForwardingReport report;
    ForwardingResult removed;
    removed.forwarding = {80, true};
    removed.nOutcome = ForwardingResult::Outcome::Done;
    removed.strLastLine = "Deleted the old port mapping.";
    report.results.push_back(removed);

    const auto document = nlohmann::json::parse(ForwardingJson(report, false));

    EXPECT_EQ(document["command"], "unmap");
    EXPECT_TRUE(document["router"].is_null());
    EXPECT_EQ(document["complete"], true);
    EXPECT_EQ(document["forwardings"][0]["outcome"], "removed");
    EXPECT_EQ(document["forwardings"][0]["reason"], "Deleted the old port mapping.");
    report.bListed = false;
    EXPECT_EQ(nlohmann::json::parse(ForwardingJson(report, false))["complete"], false);
    // Nothing held on the port is as good as removed, and said apart.
    report.bListed = true;
    report.results[0].nOutcome = ForwardingResult::Outcome::NothingHeld;
    const auto nothing = nlohmann::json::parse(ForwardingJson(report, false));
    EXPECT_EQ(nothing["complete"], true);
    EXPECT_EQ(nothing["forwardings"][0]["outcome"], "not found");
}

// A permanent lease is null, as in the list; a pinhole lets its own port in.
TEST(ForwardingJson, AMadeForwardingSaysItsLeaseAndHowItWasMade)
{
    ForwardingReport report;
    report.bRouterFound = true;
    report.strRouter = "http://10.77.0.1:5000/rootDesc.xml";
    report.strDescription = "game";
    ForwardingResult upnp = Mapped();
    upnp.nProtocol = upnp.granted.nProtocol = MappingProtocol::Upnp;
    upnp.granted.nLeaseSeconds = 0;
    report.results.push_back(upnp);
    ForwardingResult pinhole = Mapped();
    pinhole.nProtocol = pinhole.granted.nProtocol = MappingProtocol::Pinhole;
    pinhole.granted.strInternalAddress = "2001:db8::20";
    pinhole.granted.nExternalPort = 27015;
    pinhole.granted.strRouterHost = "2001:db8::1";
    report.results.push_back(pinhole);

    const auto document = nlohmann::json::parse(ForwardingJson(report, true));

    EXPECT_EQ(document["router"], "10.77.0.1");
    EXPECT_EQ(document["router_url"], "http://10.77.0.1:5000/rootDesc.xml");
    const auto& forwardings = document["forwardings"];
    EXPECT_TRUE(forwardings[0]["lease_seconds"].is_null());
    EXPECT_EQ(forwardings[0]["description"], "game");
    EXPECT_EQ(forwardings[0]["via"], "upnp");
    EXPECT_EQ(forwardings[1]["via"], "pinhole");
    EXPECT_EQ(forwardings[1]["router"], "2001:db8::1");
    EXPECT_TRUE(forwardings[1]["description"].is_null());
    EXPECT_EQ(forwardings[1]["reason"], "The router's IPv6 firewall lets port 27015 in.");
}

// An unmap names the public port; what unmap --all removed is told as the router listed it.
TEST(ForwardingJson, AnUnmapNamesThePublicPortAndWhatItRemoved)
{
    ForwardingReport report;
    report.bRouterFound = true;
    report.strRouter = "http://10.77.0.1:5000/rootDesc.xml";
    report.thisPc = CThisPc({"10.77.0.2"});
    ForwardingResult byPort;
    byPort.forwarding = {8081, true};
    byPort.nOutcome = ForwardingResult::Outcome::Done;
    byPort.strAddress = "10.77.0.2";
    report.results.push_back(byPort);
    ForwardingResult listed = byPort;
    ForwardingFacts entry;
    entry.tcp = false;
    entry.externalPort = 8082;
    entry.localPort = 8000;
    entry.strLocalAddress = "10.77.0.2";
    entry.description = "game";
    entry.enabled = true;
    entry.nLease = ForwardingFacts::Lease::Seconds;
    entry.nLeaseSeconds = 60;
    listed.listed = entry;
    listed.strRouter = "10.77.0.1";
    report.results.push_back(listed);

    const auto forwardings = nlohmann::json::parse(ForwardingJson(report, false))["forwardings"];

    EXPECT_EQ(forwardings[0]["external_port"], 8081);
    EXPECT_TRUE(forwardings[0]["local_port"].is_null());
    EXPECT_EQ(forwardings[0]["router"], "10.77.0.1");
    EXPECT_EQ(forwardings[0]["this_pc"], true);
    EXPECT_EQ(forwardings[1], nlohmann::json::parse(R"({"protocol": "udp", "external_port": 8082,
        "local_address": "10.77.0.2", "local_port": 8000, "remote_host": null, "lease_seconds": null,
        "description": "game", "enabled": null, "via": "upnp", "router": "10.77.0.1", "this_pc": true,
        "external_address": null, "outcome": "removed", "reason": "", "unread": null})"));
}
} // namespace
