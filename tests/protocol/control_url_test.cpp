// Control URL forms against the description's URL: a path as it stands, relative
// references against the URL base or the description's folder, absolute URLs with and
// without a port, and every host but the description's refused.
#include "protocol/control_url.h"

#include <gtest/gtest.h>

namespace {
struct ControlUrlCase {
    const char* pszName;
    const char* pszControlUrl;
    const char* pszUrlBase;
    const char* pszDescriptionUrl; // behind "http://"
    bool bElsewhere;
    const char* pszPath;
    unsigned nPort;
};

void PrintTo(const ControlUrlCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const ControlUrlCase kCases[] = {
    {"PathAsItStands", "/ctl/IPConn", "", "10.0.0.1:5000/rootDesc.xml", false, "/ctl/IPConn", 5000},
    {"PathKeepsItsBytes", "/a/../ctl?x=1 ", "", "10.0.0.1:5000/d.xml", false, "/a/../ctl?x=1 ", 5000},
    {"PathIgnoresTheUrlBase", "/ctl", "http://10.0.0.1:6000/base/", "10.0.0.1:5000/d.xml", false, "/ctl", 5000},
    {"RelativeToTheDescriptionsFolder", "ctl/IP", "", "10.0.0.1:5000/dev/desc.xml", false, "/dev/ctl/IP", 5000},
    {"RelativeToATopLevelDescription", "ctl/IP", "", "10.0.0.1:5000/rootDesc.xml", false, "/ctl/IP", 5000},
    {"RelativeWithDotSegments", "./a/../../ctl/./IP", "", "10.0.0.1:5000/x/y/d.xml", false, "/x/ctl/IP", 5000},
    {"RelativeEndingInAFolder", "ctl/..", "", "10.0.0.1:5000/x/d.xml", false, "/x/", 5000},
    {"RelativeBeyondTheTop", "../../ctl", "", "10.0.0.1:5000/d.xml", false, "/ctl", 5000},
    {"RelativeIgnoresTheDescriptionsQuery", "ctl", "", "10.0.0.1:5000/a/d.xml?v=/b/c", false, "/a/ctl", 5000},
    {"RelativeKeepsItsQuery", "ctl?a=./b", "", "10.0.0.1:5000/d.xml", false, "/ctl?a=./b", 5000},
    {"RelativeToTheUrlBaseFolder", "ctl/IP", "http://10.0.0.1:6000/base/", "10.0.0.1:5000/d.xml", false,
     "/base/ctl/IP", 6000},
    {"RelativeToAUrlBaseWithoutFolder", "ctl/IP", "http://10.0.0.1:6000/base", "10.0.0.1:5000/d.xml", false,
     "/ctl/IP", 6000},
    {"RelativeToAUrlBaseWithoutPath", "ctl", "http://10.0.0.1:6000", "10.0.0.1:5000/d.xml", false, "/ctl", 6000},
    {"RelativeToAUrlBaseWithoutPort", "ctl", "HTTP://10.0.0.1/", "10.0.0.1:5000/d.xml", false, "/ctl", 80},
    {"UrlBaseThatIsNoUrlIsIgnored", "ctl", "base/", "10.0.0.1:5000/dev/d.xml", false, "/dev/ctl", 5000},
    {"UrlBaseOnAnotherHost", "ctl", "http://10.0.0.9:5000/", "10.0.0.1:5000/d.xml", true, "", 0},
    {"AbsoluteOnAnotherPort", "http://10.0.0.1:49153/ctl/IPConn", "", "10.0.0.1:5000/d.xml", false,
     "/ctl/IPConn", 49153},
    {"AbsoluteWithoutPortIsPort80", "http://10.0.0.1/ctl", "", "10.0.0.1:5000/d.xml", false, "/ctl", 80},
    {"AbsoluteWithoutPath", "http://10.0.0.1:7000", "", "10.0.0.1:5000/d.xml", false, "/", 7000},
    {"AbsoluteWithQueryOnly", "http://10.0.0.1:7000?x", "", "10.0.0.1:5000/d.xml", false, "/?x", 7000},
    {"AbsoluteSchemeInCapitals", "HTTP://10.0.0.1:7000/c", "", "10.0.0.1:5000/d.xml", false, "/c", 7000},
    {"AbsoluteHostNameWithoutLetterCase", "http://Router.Lan:7000/c", "", "router.lan:5000/d.xml", false, "/c",
     7000},
    {"AbsoluteIgnoresTheUrlBase", "http://10.0.0.1:7000/c", "http://10.0.0.1:6000/b/", "10.0.0.1:5000/d.xml",
     false, "/c", 7000},
    {"AbsoluteOnAnotherHost", "http://10.0.0.2:5000/ctl", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"AbsoluteOnAHostThatMerelyBeginsAlike", "http://10.0.0.10:5000/ctl", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"AbsoluteWithPortZero", "http://10.0.0.1:0/ctl", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"AbsoluteWithPortTooLarge", "http://10.0.0.1:65536/ctl", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"AbsoluteWithPortNotANumber", "http://10.0.0.1:80x/ctl", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"Ipv6PathAsItStands", "/ctl/IP6FCtl", "", "[2001:db8::1]:5000/d.xml", false, "/ctl/IP6FCtl", 5000},
    {"Ipv6RelativeToTheDescriptionsFolder", "ctl", "", "[2001:db8::1]:5000/dev/d.xml", false, "/dev/ctl", 5000},
    {"Ipv6Absolute", "http://[2001:db8::1]:49153/ctl", "", "[2001:db8::1]:5000/d.xml", false, "/ctl", 49153},
    {"Ipv6AbsoluteWithoutPortIsPort80", "http://[2001:db8::1]/ctl", "", "[2001:db8::1]:5000/d.xml", false, "/ctl",
     80},
    {"Ipv6AbsoluteWithoutPath", "http://[2001:db8::1]:7000", "", "[2001:db8::1]:5000/d.xml", false, "/", 7000},
    {"Ipv6AbsoluteWithQueryOnly", "http://[2001:db8::1]?x", "", "[2001:db8::1]:5000/d.xml", false, "/?x", 80},
    {"Ipv6AbsoluteWithoutLetterCase", "http://[2001:DB8::A]:7000/c", "", "[2001:db8::a]:5000/d.xml", false, "/c",
     7000},
    {"Ipv6AbsoluteWithoutOurZone", "http://[fe80::1]:7000/c", "", "[fe80::1%25eth0]:5000/d.xml", false, "/c", 7000},
    {"Ipv6AbsoluteWithTheRoutersZone", "http://[fe80::1%25br0]:7000/c", "", "[fe80::1%eth0]:5000/d.xml", false,
     "/c", 7000},
    {"Ipv6UrlBase", "ctl", "http://[fe80::1]:6000/base/", "[fe80::1%eth0]:5000/d.xml", false, "/base/ctl", 6000},
    {"Ipv6AbsoluteOnAnotherHost", "http://[2001:db8::2]:5000/ctl", "", "[2001:db8::1]:5000/d.xml", true, "", 0},
    {"Ipv6AbsoluteOnAnotherLinkLocalHost", "http://[fe80::2%25eth0]:5000/c", "", "[fe80::1%eth0]:5000/d.xml", true,
     "", 0},
    {"Ipv6UrlBaseOnAnotherHost", "ctl", "http://[2001:db8::2]:5000/", "[2001:db8::1]:5000/d.xml", true, "", 0},
    {"Ipv6AbsoluteWithoutBrackets", "http://2001:db8::1:5000/ctl", "", "[2001:db8::1]:5000/d.xml", true, "", 0},
    {"Ipv6AbsoluteBracketNeverClosed", "http://[2001:db8::1:5000/ctl", "", "[2001:db8::1]:5000/d.xml", true, "", 0},
    {"Ipv6AbsoluteTextBehindTheBracket", "http://[2001:db8::1]x:5000/c", "", "[2001:db8::1]:5000/d.xml", true, "",
     0},
    {"Ipv6AbsoluteWithPortTooLarge", "http://[2001:db8::1]:65536/c", "", "[2001:db8::1]:5000/d.xml", true, "", 0},
    {"Ipv6AbsoluteForAnIpv4Description", "http://[::ffff:10.0.0.1]:5000/c", "", "10.0.0.1:5000/d.xml", true, "", 0},
    {"Ipv4AbsoluteForAnIpv6Description", "http://10.0.0.1:5000/c", "", "[::ffff:10.0.0.1]:5000/d.xml", true, "", 0},
    {"Ipv4HostWithAPercentIsAnotherHost", "http://10.0.0.1%eth0:5000/c", "", "10.0.0.1:5000/d.xml", true, "", 0},
};

class ControlUrlTest : public testing::TestWithParam<ControlUrlCase> {
};

TEST_P(ControlUrlTest, ResolvesAsTheRowSays)
{
    const ControlUrlCase& test = GetParam();
    const ControlTarget target =
        ResolveControlUrl(test.pszControlUrl, test.pszUrlBase, SplitDeviceUrl(test.pszDescriptionUrl));
    EXPECT_EQ(target.bElsewhere, test.bElsewhere);
    EXPECT_EQ(target.strPath, test.pszPath);
    EXPECT_EQ(target.nPort, test.nPort);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlUrlTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ControlUrlCase>& param) { return param.param.pszName; });
} // namespace
