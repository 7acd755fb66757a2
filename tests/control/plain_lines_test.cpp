// The lines that tell a user why something failed or what stays open: their words, and
// that each fits the log pane's 80 characters.
#include "control/known_mapping_lines.h"
#include "control/log_texts.h"
#include "control/search_failure_cause.h"
#include "protocol/http_status_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
constexpr std::size_t kPaneWidth = 80;
// The longest address a line may carry.
constexpr char kLongIpv6[] = "2001:db8:1234:5678:9abc:def0:1234:5678";

void ExpectFitsThePane(const CString& text)
{
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        EXPECT_LE(line.size(), kPaneWidth) << line;
    }
}

SearchNetworks NetworksWith(bool bNetwork, std::uint32_t nMulticastSource)
{
    SearchNetworks networks;
    if (bNetwork)
        networks.networks.resize(1);
    networks.nMulticastSource = nMulticastSource;
    return networks;
}

TEST(SearchFailureCauseTest, NamesWhatThisPcLacks)
{
    const struct {
        SearchNetworks networks;
        const char* pszLine;
    } cases[] = {
        {NetworksWith(false, 0), "This PC has no IPv4 network up; connect it to the router's network."},
        {NetworksWith(true, 0), "This PC has no route to the search's multicast group, nor a default gateway."},
        {NetworksWith(true, 0x0A000002),
         "The system refused to send the search; a firewall on this PC may block it."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchFailureCause(c.networks), c.pszLine);
        ExpectFitsThePane(c.pszLine);
    }
}

TEST(SearchFailureCauseTest, OverIpv6NamesAnAddressThatIsNotThisPcsFirst)
{
    const struct {
        const char* pszSearchAddress;
        const char* pszForeign;
        const char* pszLine;
    } cases[] = {
        {"2001:db8::20", kLongIpv6, "2001:db8:1234:5678:9abc:def0:1234:5678 is not this PC's address."},
        {"", "2001:db8::99", "2001:db8::99 is not this PC's address."},
        {"", "", "This PC has no global IPv6 address to search from."},
        {"2001:db8::20", "", "This PC has no route to the IPv6 search group, nor an IPv6 default gateway."},
    };
    for (const auto& c : cases) {
        const CString line = SearchFailureCauseV6(c.pszSearchAddress, c.pszForeign);
        EXPECT_EQ(line, c.pszLine);
        ExpectFitsThePane(line);
    }
}

TEST(HttpStatusLineTest, SaysTheCodeAndItsStandardPhrase)
{
    const struct {
        int nStatus;
        const char* pszLine;
    } cases[] = {
        {404, "Device Answered HTTP 404 Not Found."},
        {500, "Device Answered HTTP 500 Internal Server Error."},
        {401, "Device Answered HTTP 401 Unauthorized."},
        {503, "Device Answered HTTP 503 Service Unavailable."},
        {599, "Device Answered HTTP 599."},
        {204, "Device Answered HTTP 204."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpStatusLine(c.nStatus), c.pszLine);
        ExpectFitsThePane(c.pszLine);
    }
}

MappingState KnownOnPort25565()
{
    MappingState known;
    PinholeRecord pinhole;
    pinhole.strRouter = "http://[2001:db8::1]:5000/ctl/IP6FCtl";
    pinhole.strInternal = kLongIpv6;
    pinhole.nPort = 25565;
    pinhole.nPinholeId = 7;
    known.pinholes.push_back(pinhole);
    PcpMappingRecord ipv6;
    ipv6.strGateway = "fe80::1";
    ipv6.strInternal = "2001:db8::20";
    ipv6.nPort = 25565;
    ipv6.nExternalPort = 25565;
    ipv6.bTcp = false;
    known.mappings.push_back(ipv6);
    PcpMappingRecord ipv4 = ipv6;
    ipv4.strGateway = "10.77.0.1";
    ipv4.strInternal = "10.77.0.2";
    known.mappings.push_back(ipv4);
    return known;
}

// An IPv4 unmap leaves the IPv6 ways in open: each is named with what closes it; the
// IPv4 PCP mapping is the unmap's own business.
TEST(StillOpenLinesTest, NameEachIpv6WayInOnThePortWithItsCommand)
{
    const MappingState known = KnownOnPort25565();
    const struct {
        unsigned nPort;
        bool bTcp;
        const char* pszCommand;
        std::vector<CString> lines;
    } cases[] = {
        {25565, true, "velmora-cli unmap",
         {"An IPv6 Pinhole This PC Opened Stays Open on Port 25565 TCP; Close It With:",
          "velmora-cli unmap --address 2001:db8:1234:5678:9abc:def0:1234:5678 25565"}},
        {25565, false, "velmora-cli unmap",
         {"An IPv6 PCP Mapping This PC Made Stays Open on Port 25565 UDP; Close It With:",
          "velmora-cli unmap --udp --address 2001:db8::20 25565"}},
        {25565, false, "",
         {"An IPv6 PCP Mapping This PC Made Stays Open on Port 25565 UDP; UnMap It With IP:", "2001:db8::20"}},
        {25566, true, "velmora-cli unmap", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPort);
        const std::vector<CString> lines = StillOpenLines(known, c.nPort, c.bTcp, c.pszCommand);
        EXPECT_EQ(lines, c.lines);
        for (const CString& line : lines)
            ExpectFitsThePane(line);
    }
    // The port an unmap names is the public one: a mapping from 25565 to local port 3000 is named by 25565 alone.
    MappingState moved = known;
    moved.mappings[0].nPort = 3000;
    EXPECT_EQ(StillOpenLines(moved, 25565, false, "velmora-cli unmap").size(), 2u);
    EXPECT_TRUE(StillOpenLines(moved, 3000, false, "velmora-cli unmap").empty());
}

TEST(KnownMappingLinesTest, AnIpv4AddressHasNoBrackets)
{
    const MappingState known = KnownOnPort25565();
    EXPECT_EQ(PcpRecordLine(known.mappings[1], known.mappings[1].nExpiry - 60), "PCP: 10.77.0.2:25565 UDP at 10.77.0.1, 60 s left");
    EXPECT_EQ(PcpRecordLine(known.mappings[0], known.mappings[0].nExpiry - 60),
              "PCP: [2001:db8::20]:25565 UDP at fe80::1, 60 s left");
    EXPECT_EQ(PinholeRecordLine(known.pinholes[0], known.pinholes[0].nExpiry - 5),
              "ID 7: [2001:db8:1234:5678:9abc:def0:1234:5678]:25565 TCP at http://[2001:db8::1]:5000/ctl/IP6FCtl, 5 s left");
}

TEST(PlainLinesTest, TheListingLinesAtAGatewayFitThePane)
{
    for (const char* pszLine : {LogText::kMadeAtGateway, LogText::kNoneMadeAtGateway})
        ExpectFitsThePane(pszLine);
}
} // namespace
