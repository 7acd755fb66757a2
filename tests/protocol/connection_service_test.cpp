// The connection service a text names: forum, kind and version, in any letter case, and
// the type the requests then name.
#include "protocol/connection_service.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct FindCase {
    std::string strText;
    const char* pszServiceType; // "" for none
    ServiceForum nForum;
    ConnectionKind nKind;
    unsigned nVersion;
};

TEST(ConnectionServiceTest, FindsTheFirstServiceOfAnyVersion)
{
    const ServiceForum upnp = ServiceForum::Upnp;
    const ServiceForum dsl = ServiceForum::Dsl;
    const ConnectionKind ip = ConnectionKind::Ip;
    const ConnectionKind ppp = ConnectionKind::Ppp;
    const FindCase cases[] = {
        {"urn:schemas-upnp-org:service:WANIPConnection:1", "urn:schemas-upnp-org:service:WANIPConnection:1", upnp, ip,
         1},
        {"ST:schemas-upnp-org:service:WANPPPConnection:2\r\n", "urn:schemas-upnp-org:service:WANPPPConnection:2", upnp,
         ppp, 2},
        {"URN:DSLFORUM-ORG:SERVICE:WANIPCONNECTION:1", "urn:dslforum-org:service:WANIPConnection:1", dsl, ip, 1},
        {"urn:dslforum-org:service:WANPPPConnection:1", "urn:dslforum-org:service:WANPPPConnection:1", dsl, ppp, 1},
        {"urn:schemas-upnp-org:service:WANIPConnection:12", "urn:schemas-upnp-org:service:WANIPConnection:12", upnp, ip,
         12},
        {"urn:schemas-upnp-org:service:WANIPConnection:0 urn:schemas-upnp-org:service:WANIPConnection:2",
         "urn:schemas-upnp-org:service:WANIPConnection:2", upnp, ip, 2},
        {"urn:schemas-upnp-org:service:WANPPPConnection:1 urn:schemas-upnp-org:service:WANIPConnection:1",
         "urn:schemas-upnp-org:service:WANPPPConnection:1", upnp, ppp, 1},
        {std::string("x\0urn:dslforum-org:service:WANIPConnection:1", 44), "urn:dslforum-org:service:WANIPConnection:1",
         dsl, ip, 1},
        {"urn:schemas-upnp-org:service:WANIPConnection:", "", upnp, ip, 0},
        {"urn:schemas-upnp-org:service:WANIPConnection:0", "", upnp, ip, 0},
        {"urn:schemas-upnp-org:service:WANIPConnection:1234567890", "", upnp, ip, 0},
        {"urn:schemas-upnp-org:service:WANIPConnection:x1", "", upnp, ip, 0},
        {"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1", "", upnp, ip, 0},
        {"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1", "", upnp, ip, 0},
        {"urn:example-com:service:WANIPConnection:1", "", upnp, ip, 0},
        {"", "", upnp, ip, 0},
    };
    for (const FindCase& test : cases) {
        SCOPED_TRACE(test.strText);
        const auto service = FindConnectionService(test.strText);
        ASSERT_EQ(service.has_value(), *test.pszServiceType != '\0');
        if (!service)
            continue;
        EXPECT_EQ(service->strServiceType, test.pszServiceType);
        EXPECT_EQ(service->nForum, test.nForum);
        EXPECT_EQ(service->nKind, test.nKind);
        EXPECT_EQ(service->nVersion, test.nVersion);
    }
}

TEST(ConnectionServiceTest, VersionTwoAndLaterAreIgdV2s)
{
    EXPECT_TRUE(IsIgdV2Service("urn:schemas-upnp-org:service:WANIPConnection:2"));
    EXPECT_TRUE(IsIgdV2Service("urn:schemas-upnp-org:service:WANPPPConnection:2"));
    EXPECT_TRUE(IsIgdV2Service("urn:schemas-upnp-org:service:WANIPConnection:3"));
    EXPECT_FALSE(IsIgdV2Service("urn:schemas-upnp-org:service:WANIPConnection:1"));
    EXPECT_FALSE(IsIgdV2Service("urn:dslforum-org:service:WANPPPConnection:1"));
    EXPECT_FALSE(IsIgdV2Service(""));
}
} // namespace
