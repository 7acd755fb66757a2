// Splitting the device URL into host, port and path, its validity, and the GET of the
// device description byte for byte.
#include "protocol/description.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct UrlCase {
    const char* pszName;
    const char* pszUrl;
    const char* pszHost;
    long nPort;
    const char* pszPath;
    bool bValid;
};

void PrintTo(const UrlCase& test, std::ostream* pStream)
{
    *pStream << test.pszUrl;
}

class SplitDeviceUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(SplitDeviceUrlTest, SplitsAndJudgesTheUrl)
{
    const UrlCase& test = GetParam();
    const DeviceUrl url = SplitDeviceUrl(test.pszUrl);
    EXPECT_EQ(url.strHost, test.pszHost);
    EXPECT_EQ(url.nPort, test.nPort);
    EXPECT_EQ(url.strPath, test.pszPath);
    EXPECT_EQ(url.IsValid(), test.bValid);
}

// long has 32 bits on Windows, where this port is beyond its range and saturates.
constexpr long kPortBeyond32Bits = sizeof(long) > 4 ? static_cast<long>(-4294962296LL) : LONG_MIN;

const UrlCase kUrlCases[] = {
    {"Typical", "192.168.0.1:5000/rootDesc.xml", "192.168.0.1", 5000, "rootDesc.xml", true},
    {"NoPortMeansNoHost", "192.168.0.1/rootDesc.xml", "", 0, "rootDesc.xml", false},
    {"PortZero", "h:0/d.xml", "h", 0, "d.xml", false},
    {"PortOne", "h:1/d.xml", "h", 1, "d.xml", true},
    {"PortHighest", "h:65535/d.xml", "h", 65535, "d.xml", true},
    {"PortTooHigh", "h:65536/d.xml", "h", 65536, "d.xml", false},
    {"PortNegative", "h:-1/d.xml", "h", -1, "d.xml", false},
    {"PortNegativeThatWouldWrapTo5000In32Bits", "h:-4294962296/d.xml", "h", kPortBeyond32Bits, "d.xml", false},
    {"PortNegativeThatWouldWrapTo5000In64Bits", "h:-18446744073709546616/d.xml", "h", LONG_MIN, "d.xml", false},
    {"PortWithoutDigits", "h:abc/d.xml", "h", 0, "d.xml", false},
    {"PortEmpty", "h:/d.xml", "h", 0, "d.xml", false},
    {"PortTrailingLetters", "h:5000abc/d.xml", "h", 5000, "d.xml", true},
    {"PortLeadingZero", "h:05000/d.xml", "h", 5000, "d.xml", true},
    {"PortLeadingBlankAndSign", "h: +80/d.xml", "h", 80, "d.xml", true},
    {"PortAbsurdlyLong", "h:99999999999999999999999999999999/d.xml", "h", LONG_MAX, "d.xml", false},
    {"PathKeepsSlashesAndQuery", "192.168.0.1:80/a/b.xml?x=1", "192.168.0.1", 80, "a/b.xml?x=1", true},
    {"PathEmpty", "192.168.0.1:80/", "192.168.0.1", 80, "", false},
    {"NoSlash", "192.168.0.1:80", "192.168.0.1", 0, "", false},
    {"HostEmpty", ":80/d.xml", "", 80, "d.xml", false},
    {"NotTrimmed", "h:80/d.xml ", "h", 80, "d.xml ", true},
    {"Empty", "", "", 0, "", false},
    {"Ipv6", "[2001:db8::1]:5000/rootDesc.xml", "2001:db8::1", 5000, "rootDesc.xml", true},
    {"Ipv6ZoneAsRfc6874Writes", "[fe80::1%25eth0]:5000/x", "fe80::1%eth0", 5000, "x", true},
    {"Ipv6ZoneWithABarePercent", "[fe80::1%eth0]:5000/x", "fe80::1%eth0", 5000, "x", true},
    {"Ipv6ZoneThatIsOnly25", "[fe80::1%25]:5000/x", "fe80::1%25", 5000, "x", true},
    {"Ipv6EmbeddingIpv4", "[::ffff:10.0.0.1]:80/d.xml", "::ffff:10.0.0.1", 80, "d.xml", true},
    {"Ipv6PathWithColons", "[::1]:80/a:b/c", "::1", 80, "a:b/c", true},
    {"Ipv6NoPortMeansNoHost", "[2001:db8::1]/d.xml", "", 0, "d.xml", false},
    {"Ipv6PortEmpty", "[2001:db8::1]:/d.xml", "2001:db8::1", 0, "d.xml", false},
    {"Ipv6NoSlash", "[2001:db8::1]:80", "2001:db8::1", 0, "", false},
    {"Ipv6PortTooHigh", "[::1]:65536/d", "::1", 65536, "d", false},
    {"Ipv6TextBehindTheBracket", "[::1]x:80/d", "", 0, "d", false},
    {"Ipv6BracketNeverClosed", "[2001:db8::1:5000/d.xml", "", 0, "", false},
    {"Ipv6BracketsEmpty", "[]:80/d", "", 80, "d", false},
    {"Ipv6WithoutColonIsNoAddress", "[10.0.0.1]:80/d", "", 80, "d", false},
    {"Ipv6WithAName", "[router.lan]:80/d", "", 80, "d", false},
    {"Ipv6ZoneEmpty", "[fe80::1%]:80/d", "", 80, "d", false},
    {"Ipv6ZoneWithABlank", "[fe80::1%25a b]:80/d", "", 80, "d", false},
    {"Ipv6ZoneWithAControlByte", "[fe80::1%eth\n0]:80/d", "", 80, "d", false},
    {"Ipv6ZoneWithASlash", "[fe80::1%a/b]:80/d", "", 80, "d", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitDeviceUrlTest, testing::ValuesIn(kUrlCases),
                         [](const testing::TestParamInfo<UrlCase>& caseInfo) { return caseInfo.param.pszName; });

TEST(DescriptionRequestTest, IsTheGetWithThreeCrLfAfterPragma)
{
    EXPECT_EQ(BuildDescriptionRequest(SplitDeviceUrl("192.168.0.1:5000/rootDesc.xml")),
              "GET /rootDesc.xml HTTP/1.1\r\n"
              "Accept: text/xml, application/xml\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows NT/5.1)\r\n"
              "Host: 192.168.0.1:5000\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n");
}

TEST(DescriptionRequestTest, WritesThePortAsReadAndThePathUnchanged)
{
    const CString request = BuildDescriptionRequest(SplitDeviceUrl("10.0.0.1:05000/a/b.xml?x=1 "));
    EXPECT_EQ(request.Left(30), "GET /a/b.xml?x=1  HTTP/1.1\r\nAc");
    EXPECT_NE(request.str().find("\r\nHost: 10.0.0.1:5000\r\n"), std::string::npos);
}

TEST(DescriptionRequestTest, WritesAnIpv6HostInBracketsWithoutItsZone)
{
    const struct {
        const char* pszUrl;
        const char* pszHostLine;
    } cases[] = {
        {"[2001:db8::1]:5000/rootDesc.xml", "\r\nHost: [2001:db8::1]:5000\r\n"},
        {"[fe80::1%25eth0]:5000/rootDesc.xml", "\r\nHost: [fe80::1]:5000\r\n"},
        {"[FE80::1%eth0]:49152/rootDesc.xml", "\r\nHost: [FE80::1]:49152\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszUrl);
        const CString request = BuildDescriptionRequest(SplitDeviceUrl(test.pszUrl));
        EXPECT_EQ(request.Left(30), "GET /rootDesc.xml HTTP/1.1\r\nAc");
        EXPECT_NE(request.str().find(test.pszHostLine), std::string::npos);
        EXPECT_EQ(request.str().find('%'), std::string::npos);
    }
}

} // namespace
