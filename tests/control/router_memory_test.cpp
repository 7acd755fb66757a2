// The memory of each network's router: its text both ways, one record a network, what is
// written when, and how long a gateway that answered alone is trusted.
#include "control/router_memory.h"

#include "tests/support/temp_state_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// Builds a full record in which only the link and the UDN vary. The interface and gateway are
// fixed, so two records belong to the same network exactly when their links are equal.
RememberedRouter Router(const char* pszLink, const char* pszUdn)
{
    RememberedRouter router;
    router.network = NetworkKey{"eth0", "192.168.1.1", pszLink};
    router.strDescriptionUrl = "192.168.1.1:5000/rootDesc.xml";
    router.strControlUrl = "/ctl/IPConn";
    router.strServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
    router.strUdn = pszUdn;
    router.nSaved = 1700000000;
    return router;
}

// A record with no URLs, service type or UDN. Its interface and gateway differ from those in
// Router, so the same link still makes another network.
RememberedRouter GatewayOnly(const char* pszLink)
{
    RememberedRouter gateway;
    gateway.network = NetworkKey{"wlan0", "10.0.0.1", pszLink};
    gateway.bGatewayOnly = true;
    gateway.nSaved = 1700000000;
    return gateway;
}

TEST(RouterMemoryText, RoundTripsRoutersAndGatewaysWithEveryByteAField)
{
    // The fields are separated by spaces and the records by line breaks, so an empty link and a
    // UDN holding a space, a percent sign and a line break would spoil the text if written as they
    // are.
    RememberedRouter odd = Router("", "uuid:a b%c\n");
    odd.network.strInterface = "Wi-Fi 2";
    const std::vector<RememberedRouter> routers = {Router("aa:bb:cc:dd:ee:ff", "uuid:1"), GatewayOnly(""), odd};
    const std::string text = WriteRouterText(routers);
    // The header "velmora-routers 1\n" takes 18 characters, so the search from 18 finds the end of
    // the second line, and the comparison covers the header and the first record.
    EXPECT_EQ(text.substr(0, text.find('\n', 18) + 1),
              "velmora-routers 1\nrouter eth0 192.168.1.1 aa:bb:cc:dd:ee:ff 192.168.1.1:5000/rootDesc.xml "
              "/ctl/IPConn urn:schemas-upnp-org:service:WANIPConnection:1 uuid:1 1700000000\n");
    const auto read = ReadRouterText(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    for (std::size_t n = 0; n < routers.size(); ++n) {
        EXPECT_TRUE((*read)[n].SameAs(routers[n])) << n;
        // The saved time is compared separately from SameAs, so its loss in the text would be
        // noticed whatever SameAs covers.
        EXPECT_EQ((*read)[n].nSaved, routers[n].nSaved);
    }
}

// Two spaces in a row stand for an empty field. One bad line, or text after the last record, makes
// the whole text unreadable rather than partly read.
TEST(RouterMemoryText, RefusesWhatItDidNotWrite)
{
    const char* const kTexts[] = {
        "",
        "velmora-routers 2\n",
        "velmora-routers 1\nrouter eth0 192.168.1.1  url /ctl type uuid:1 1\nextra",
        "velmora-routers 1\nrouter eth0 192.168.1.1  url /ctl type  1\n",  // no UDN
        "velmora-routers 1\nrouter eth0 192.168.1.1   /ctl type uuid:1 1\n", // no URL
        "velmora-routers 1\ngateway eth0  aa 1\n",                         // no gateway
        "velmora-routers 1\ngateway eth0 10.0.0.1 aa -1\n",
        "velmora-routers 1\ngateway eth0 10.0.0.1 aa 1 more\n",
        "velmora-routers 1\npcp eth0 10.0.0.1 aa 1\n",
        "velmora-routers 1\ngateway eth0 10.0.0.1 a%zz 1\n",
    };
    for (const char* pszText : kTexts)
        EXPECT_FALSE(ReadRouterText(pszText)) << pszText;
    // The counterpart to the refusals: an empty link is allowed, while an empty gateway, URL or
    // UDN is not.
    EXPECT_TRUE(ReadRouterText("velmora-routers 1\ngateway eth0 10.0.0.1  1\n"));
}

// The clock function reads m_nNow at each call, so a test moves time by changing that field.
// Members are built in the order declared, so the clock value and the folder exist before the
// memory and outlive it.
class RouterMemoryTest : public testing::Test {
protected:
    std::int64_t m_nNow = 1700000000;
    CTempStateFolder m_folder;
    CRouterMemory m_memory{{}, [this] { return m_nNow; }};
};

// Records are looked up by network alone; the UDN plays no part in the search. That is why asking
// with the "uuid:1" record later returns "uuid:2".
TEST_F(RouterMemoryTest, FindsOnlyTheSameNetworkAndWritesOnlyWhatChanged)
{
    EXPECT_FALSE(m_memory.Find(Router("aa", "uuid:1").network));
    m_memory.Remember(Router("aa", "uuid:1"));
    ASSERT_TRUE(m_memory.Find(Router("aa", "uuid:1").network));
    EXPECT_EQ(m_memory.Find(Router("aa", "uuid:1").network)->strUdn, "uuid:1");
    EXPECT_FALSE(m_memory.Find(Router("bb", "uuid:1").network));

    // The same router again leaves the file as it was; another replaces it.
    const auto written = std::filesystem::last_write_time(RouterMemoryPath());
    m_nNow += 60;
    m_memory.Remember(Router("aa", "uuid:1"));
    EXPECT_EQ(std::filesystem::last_write_time(RouterMemoryPath()), written);
    // The clock has moved on by 60 seconds, but an unchanged router keeps the time of its first
    // saving.
    EXPECT_EQ(m_memory.Find(Router("aa", "uuid:1").network)->nSaved, 1700000000);
    m_memory.Remember(GatewayOnly("aa"));
    m_memory.Remember(Router("aa", "uuid:2"));
    EXPECT_EQ(m_memory.Find(Router("aa", "uuid:1").network)->strUdn, "uuid:2");
    EXPECT_TRUE(m_memory.Find(GatewayOnly("aa").network));

    m_memory.Forget(Router("aa", "uuid:2").network);
    EXPECT_FALSE(m_memory.Find(Router("aa", "uuid:2").network));
}

// The trust ends exactly at the limit: one second before it the gateway is still found, at the
// limit it is not. The helper's own time stays 1700000000, so the later success shows that
// Remember stamps the record with the current clock.
TEST_F(RouterMemoryTest, AGatewayThatAnsweredAloneIsTrustedForADay)
{
    m_memory.Remember(GatewayOnly("aa"));
    m_nNow += CRouterMemory::kGatewayOnlyTrustSeconds - 1;
    EXPECT_TRUE(m_memory.Find(GatewayOnly("aa").network));
    m_nNow += 1;
    EXPECT_FALSE(m_memory.Find(GatewayOnly("aa").network));
    // Heard alone again, it is trusted anew.
    m_memory.Remember(GatewayOnly("aa"));
    EXPECT_TRUE(m_memory.Find(GatewayOnly("aa").network));
    // A router is the same device whenever it was found: its UDN says so at each use.
    m_memory.Remember(Router("aa", "uuid:1"));
    m_nNow += 365 * CRouterMemory::kGatewayOnlyTrustSeconds;
    EXPECT_TRUE(m_memory.Find(Router("aa", "uuid:1").network));
}

// The loop includes its upper limit and so remembers one network more than fits; only "0", the
// first, may be lost. The clock stands still throughout, so the order of remembering has to
// decide, not the saved time.
TEST_F(RouterMemoryTest, KeepsTheNewestNetworksOnly)
{
    for (std::size_t n = 0; n <= CRouterMemory::kMostNetworks; ++n)
        m_memory.Remember(Router(std::to_string(n).c_str(), "uuid:1"));
    EXPECT_FALSE(m_memory.Find(Router("0", "uuid:1").network));
    EXPECT_TRUE(m_memory.Find(Router("1", "uuid:1").network));
    EXPECT_TRUE(m_memory.Find(Router(std::to_string(CRouterMemory::kMostNetworks).c_str(), "uuid:1").network));
}
} // namespace
