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
    report.strRouter = "192.168.1.1:5351";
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
    EXPECT_EQ(document["router"], "192.168.1.1:5351");
    EXPECT_EQ(document["protocol"], "pcp");
    EXPECT_EQ(document["complete"], false);
    const auto& forwardings = document["forwardings"];
    ASSERT_EQ(forwardings.size(), 3u);
    EXPECT_EQ(forwardings[0], nlohmann::json::parse(R"({"protocol": "udp", "local_port": 27015,
        "local_address": "192.168.1.20", "external_port": 40000, "external_address": "198.51.100.20",
        "lease_seconds": 7200, "made_by": "pcp", "outcome": "mapped",
        "reason": "The router forwards public port 40000 to port 27015.", "unread": null})"));
    EXPECT_EQ(forwardings[1]["outcome"], "failed");
    EXPECT_EQ(forwardings[1]["external_port"], 80);
    EXPECT_TRUE(forwardings[1]["lease_seconds"].is_null());
    EXPECT_EQ(forwardings[1]["reason"], "Use --any-port to Let the Router Choose Another Public Port.");
    EXPECT_EQ(forwardings[2]["outcome"], "not tried");
    EXPECT_TRUE(forwardings[2]["made_by"].is_null());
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
}
} // namespace
