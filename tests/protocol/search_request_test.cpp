// The M-SEARCH datagram byte for byte, and what is read from an answer: the service
// over every byte received, the URL only in front of the first NUL.
#include "protocol/discovery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SearchRequestTest, IsThe130BytesOfTheSearch)
{
    const CString request = BuildSearchRequest();
    EXPECT_EQ(request.str(), std::string("M-SEARCH * HTTP/1.1\r\n"
                                         "Host:239.255.255.250:1900\r\n"
                                         "ST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                                         "Man:\"ssdp:discover\"\r\n"
                                         "MX:3\r\n"
                                         "\r\n"
                                         "\r\n"));
    EXPECT_EQ(request.GetLength(), 130);
}

TEST(SearchRequestTest, AsksForTheOtherServicesInTheSameLayout)
{
    EXPECT_EQ(BuildSearchRequest("urn:schemas-upnp-org:service:WANIPConnection:2").str(),
              "M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\n"
              "ST:urn:schemas-upnp-org:service:WANIPConnection:2\r\n"
              "Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n");
    EXPECT_EQ(BuildSearchRequest("urn:schemas-upnp-org:service:WANPPPConnection:1").str(),
              "M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\n"
              "ST:urn:schemas-upnp-org:service:WANPPPConnection:1\r\n"
              "Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n");
}

TEST(SearchRequestTest, OverIpv6NamesTheLinkLocalGroupInTheSameLayout)
{
    EXPECT_EQ(BuildSearchRequestV6().str(), "M-SEARCH * HTTP/1.1\r\n"
                                            "HOST: [FF02::C]:1900\r\n"
                                            "ST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                                            "Man:\"ssdp:discover\"\r\n"
                                            "MX:3\r\n"
                                            "\r\n"
                                            "\r\n");
    EXPECT_EQ(BuildSearchRequestV6("urn:schemas-upnp-org:service:WANIPv6FirewallControl:1").str(),
              "M-SEARCH * HTTP/1.1\r\nHOST: [FF02::C]:1900\r\n"
              "ST:urn:schemas-upnp-org:service:WANIPv6FirewallControl:1\r\n"
              "Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n");
}

TEST(SearchAnswerTest, NamesTheServiceInAnyCaseAndAnyHeader)
{
    const struct {
        std::string strAnswer;
        bool bExpected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n", true},
        {"HTTP/1.1 200 OK\r\nUSN: uuid:1::URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANPPPConnection:1\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:2\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:3\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANPPPConnection:2\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:dslforum-org:service:WANIPConnection:1\r\n", true},
        {"HTTP/1.1 200 OK\r\nNT:urn:dslforum-org:service:WANPPPConnection:1\r\n", true},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:0\r\n", false},
        {"HTTP/1.1 200 OK\r\nST:urn:dslforum-org:device:InternetGatewayDevice:1\r\n", false},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n", false},
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:\r\n", false},
        {std::string("HTTP/1.1 200 OK") + '\0' + "ST:schemas-upnp-org:service:WANIPConnection:1", true},
        {"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.strAnswer);
        EXPECT_EQ(AnswerNamesService(test.strAnswer.data(), static_cast<std::uint32_t>(test.strAnswer.size())),
                  test.bExpected);
    }
}

TEST(SearchAnswerTest, LooksOnlyAtTheBytesReceived)
{
    const std::string strAnswer = "ST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n";
    EXPECT_FALSE(AnswerNamesService(strAnswer.data(), static_cast<std::uint32_t>(strAnswer.size() - 3)));
}

TEST(SearchAnswerTest, TakesTheUrlBetweenHttpAndCrLf)
{
    const struct {
        const char* pszAnswer;
        const char* pszExpected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
         "LOCATION: http://10.0.0.1:5000/desc.xml\r\n\r\n",
         "10.0.0.1:5000/desc.xml"},
        {"LOCATION: HTTP://10.0.0.1:80/d.xml\r\n", "10.0.0.1:80/d.xml"},
        {"SERVER: x\r\nLOCATION: http://a:1/b\r\nAL: <http://c:2/d>\r\n", "a:1/b"},
        {"LOCATION: http://10.0.0.1:80/d.xml\nST: x\n", ""},
        {"LOCATION: ftp://10.0.0.1/d.xml\r\n", ""},
        {"LOCATION: http://10.0.0.1:80/d.xml", ""},
        {"LOCATION: http://10.0.0.1:80/d.xml \r\n", "10.0.0.1:80/d.xml "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszAnswer);
        EXPECT_EQ(AnswerDeviceUrl(test.pszAnswer), test.pszExpected);
    }
}

TEST(SearchAnswerTest, LooksForTheUrlOnlyInFrontOfTheFirstNul)
{
    const char answer[] = "ST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n\0LOCATION: http://a:1/b\r\n";
    EXPECT_TRUE(AnswerNamesService(answer, sizeof(answer) - 1));
    EXPECT_EQ(AnswerDeviceUrl(answer), "");
}

// The host the session compares with the answer's sender, and with SplitDeviceUrl's.
TEST(SearchAnswerTest, TakesTheUrlsHostAsItsSenderWouldBeWritten)
{
    const struct {
        const char* pszUrl;
        const char* pszHost;
    } cases[] = {
        {"10.0.0.1:5000/d.xml", "10.0.0.1"},
        {"10.0.0.1/d.xml", "10.0.0.1"},
        {"[2001:db8::1]:5000/d.xml", "2001:db8::1"},
        {"[fe80::1%25eth0]:5000/d.xml", "fe80::1%eth0"},
        {"[fe80::1%eth0]:5000/d.xml", "fe80::1%eth0"},
        // Where the URL does not split, the address still is the sender's or nobody's.
        {"[2001:db8::1]/d.xml", "2001:db8::1"},
        {"[2001:db8::1:5000/d.xml", ""},
        {"[10.0.0.1]:5000/d.xml", ""},
        {"[fe80::1%eth 0]:5000/d.xml", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszUrl);
        EXPECT_EQ(UrlHost(test.pszUrl), test.pszHost);
    }
}

} // namespace
