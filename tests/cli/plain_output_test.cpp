// What velmora-cli prints beyond the log: the map's summary line, the keep's time stamp,
// and the pointer after an argument error.
#include "cli/arguments.h"
#include "cli/keep_lines.h"
#include "cli/map_summary.h"

#include <gtest/gtest.h>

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
    EXPECT_STREQ(kKeepStayingSeveral, "Staying to keep the forwardings; Ctrl+C or SIGTERM removes them.");
    EXPECT_LE(std::string(kKeepStayingSeveral).size(), kPaneWidth);
}

TEST(ArgumentErrorTest, PointsToHelpInTheGnuWords)
{
    EXPECT_STREQ(kTryHelp, "Try 'velmora-cli --help' for more information.");
}
} // namespace
