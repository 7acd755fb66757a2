// What velmora-cli prints beyond the log: the map's summary line, the keep's time stamp,
// the pointer after an argument error, and list --json with what this PC made.
#include "cli/arguments.h"
#include "cli/keep_lines.h"
#include "cli/list_json.h"
#include "cli/map_summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {
constexpr std::size_t kPaneWidth = 80;

GrantedMapping Granted(MappingProtocol nProtocol, const char* pszExternal, const char* pszInternal, unsigned nLease,
                       bool bTcp = true)
{
    GrantedMapping granted;
    granted.nProtocol = nProtocol;
    granted.strExternalAddress = pszExternal;
    granted.strInternalAddress = pszInternal;
    granted.nInternalPort = 25565;
    granted.nExternalPort = 25565;
    granted.nLeaseSeconds = nLease;
    granted.bTcp = bTcp;
    return granted;
}

TEST(MapSummaryTest, SaysWhatNowReachesThisPcAndForHowLong)
{
    const struct {
        GrantedMapping granted;
        const char* pszLine;
    } cases[] = {
        {Granted(MappingProtocol::Upnp, "11.22.33.44", "10.77.0.2", 604800),
         "11.22.33.44:25565/TCP now reaches 10.77.0.2:25565 for 7 days."},
        {Granted(MappingProtocol::Upnp, "11.22.33.44", "10.77.0.2", 0),
         "11.22.33.44:25565/TCP now reaches 10.77.0.2:25565 for as long as the router keeps it."},
        {Granted(MappingProtocol::Pcp, "203.0.113.5", "10.77.0.2", 7200, false),
         "203.0.113.5:25565/UDP now reaches 10.77.0.2:25565 for 2 hours."},
        {Granted(MappingProtocol::Upnp, "", "10.77.0.2", 3600),
         "The router's port 25565/TCP now reaches 10.77.0.2:25565 for 1 hour."},
        {Granted(MappingProtocol::Pcp, "", "2001:db8::20", 86400),
         "The router's port 25565/TCP now reaches [2001:db8::20]:25565 for 1 day."},
        {Granted(MappingProtocol::Pinhole, "", "2001:db8::20", 86400),
         "[2001:db8::20]:25565/TCP is now open through the router's IPv6 firewall for 1 day."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapSummaryLine(c.granted), c.pszLine);
}

TEST(KeepLinesTest, TheStampIsTheLocalTimeOfDayInBrackets)
{
    const std::string strStamp = KeepTimeStamp(std::time(nullptr));
    EXPECT_TRUE(std::regex_match(strStamp, std::regex(R"(\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\] )"))) << strStamp;
    EXPECT_STREQ(kKeepStaying, "Staying to keep the forwarding; Ctrl+C or SIGTERM removes it.");
    EXPECT_LE(std::string(kKeepStaying).size(), kPaneWidth);
}

TEST(ArgumentErrorTest, PointsToHelpInTheGnuWords)
{
    EXPECT_STREQ(kTryHelp, "Try 'velmora-cli --help' for more information.");
}

TEST(ListJsonTest, HoldsWhatThisPcMadeWithHowAndBooleansAsBooleans)
{
    ListOutcome outcome;
    outcome.bRouterFound = true;
    outcome.bSucceeded = true;
    outcome.upnp.strUrl = "10.77.0.1:5000/rootDesc.xml";
    PortMappingEntry entry;
    entry.strPort = "25565";
    entry.strProtocol = "TCP";
    entry.strClient = "10.77.0.2";
    entry.strEnabled = "1";
    entry.strLeaseDuration = "0";
    entry.strDescription = "game";
    outcome.upnp.entries.push_back(entry);
    entry.strEnabled = "0";
    outcome.upnp.entries.push_back(entry);
    entry.strEnabled = "yes";
    outcome.upnp.entries.push_back(entry);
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
    pcp.strInternal = "2001:db8::20";
    pcp.nPort = 3074;
    pcp.bTcp = false;
    pcp.nExternalPort = 3074;
    pcp.nExpiry = 1060;
    outcome.listed.mappings.push_back(pcp);

    const nlohmann::json document = nlohmann::json::parse(ListJson(outcome));
    const nlohmann::json& entries = document.at("entries");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].at("via"), "upnp");
    EXPECT_EQ(entries[0].at("enabled"), true);
    EXPECT_EQ(entries[1].at("enabled"), false);
    EXPECT_TRUE(entries[2].at("enabled").is_null());
    EXPECT_EQ(entries[3], nlohmann::json::parse(R"({"via": "pinhole", "port": 25565, "protocol": "TCP",
        "client": "2001:db8::20", "enabled": true, "lease_duration": 3600,
        "router": "http://[2001:db8::1]:5000/ctl/IP6FCtl", "pinhole_id": 7})"));
    EXPECT_EQ(entries[4], nlohmann::json::parse(R"({"via": "pcp", "port": 3074, "protocol": "UDP",
        "client": "2001:db8::20", "enabled": true, "lease_duration": 60, "gateway": "fe80::1",
        "external_port": 3074})"));
}
} // namespace
