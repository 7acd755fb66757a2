// The IPv6 firewall's requests byte for byte, their M-POST forms, the Host line for every
// kind of host, and the values that change a request's length.
#include "protocol/pinhole.h"
#include "protocol/upnp_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const SoapTarget kTarget{"/ctl/IP6FCtl", "2001:db8::1", 49152, kFirewallServiceType};

constexpr char kEnvelopeStart[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
    "<SOAP-ENV:Body>\r\n";
constexpr char kEnvelopeEnd[] = "</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>\r\n";

std::string HeaderOf(const char* pszAction, unsigned nContentLength)
{
    return std::string("POST /ctl/IP6FCtl HTTP/1.1\r\n"
                       "Content-Type: text/xml; charset=\"utf-8\"\r\n"
                       "SOAPAction: \"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1#")
        + pszAction + "\"\r\n"
        + "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
          "Host: [2001:db8::1]:49152\r\n"
          "Content-Length: "
        + std::to_string(nContentLength)
        + "\r\n"
          "Connection: Keep-Alive\r\n"
          "Cache-Control: no-cache\r\n"
          "Pragma: no-cache\r\n"
          "\r\n"
          "\r\n";
}

std::string BodyOf(const std::string& strRequest)
{
    const std::string strHeaderEnd = "Pragma: no-cache\r\n\r\n\r\n";
    const std::size_t nAt = strRequest.find(strHeaderEnd);
    return nAt == std::string::npos ? std::string() : strRequest.substr(nAt + strHeaderEnd.size());
}

long ContentLengthOf(const std::string& strRequest)
{
    const std::string strName = "\r\nContent-Length: ";
    const std::size_t nAt = strRequest.find(strName);
    return nAt == std::string::npos ? -1 : std::stol(strRequest.substr(nAt + strName.size()));
}

TEST(PinholeRequestTest, EachActionIsByteExact)
{
    const struct {
        const char* pszAction;
        CString request;
        unsigned nContentLength;
        const char* pszArguments;
    } cases[] = {
        {"GetFirewallStatus", BuildGetFirewallStatus(kTarget, false), 338, ""},
        {"AddPinhole", BuildAddPinhole(kTarget, "2001:db8::10", 8499, true, 3600, false), 874,
         "<RemoteHost xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\"></RemoteHost>\r\n"
         "<RemotePort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">0</RemotePort>\r\n"
         "<InternalClient xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">2001:db8::10"
         "</InternalClient>\r\n"
         "<InternalPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">8499</InternalPort>\r\n"
         "<Protocol xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">6</Protocol>\r\n"
         "<LeaseTime xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui4\">3600</LeaseTime>\r\n"},
        {"UpdatePinhole", BuildUpdatePinhole(kTarget, "17", 86400, false), 509,
         "<UniqueID xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">17</UniqueID>\r\n"
         "<NewLeaseTime xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui4\">86400</NewLeaseTime>\r\n"},
        {"DeletePinhole", BuildDeletePinhole(kTarget, "17", false), 414,
         "<UniqueID xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">17</UniqueID>\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszAction);
        const std::string strBody = std::string(kEnvelopeStart) + "<m:" + test.pszAction
            + " xmlns:m=\"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1\">\r\n" + test.pszArguments + "</m:"
            + test.pszAction + ">\r\n" + kEnvelopeEnd;
        EXPECT_EQ(test.request.str(), HeaderOf(test.pszAction, test.nContentLength) + strBody);
        EXPECT_EQ(strBody.size(), test.nContentLength);
    }
}

TEST(PinholeRequestTest, MPostFormDiffersOnlyInMethodManLineAndActionHeader)
{
    const struct {
        const char* pszAction;
        CString (*pBuild)(bool bMPost);
    } cases[] = {
        {"GetFirewallStatus", [](bool bMPost) { return BuildGetFirewallStatus(kTarget, bMPost); }},
        {"AddPinhole", [](bool bMPost) { return BuildAddPinhole(kTarget, "2001:db8::10", 8499, false, 60, bMPost); }},
        {"UpdatePinhole", [](bool bMPost) { return BuildUpdatePinhole(kTarget, "3", 60, bMPost); }},
        {"DeletePinhole", [](bool bMPost) { return BuildDeletePinhole(kTarget, "3", bMPost); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszAction);
        std::string strExpected = test.pBuild(false).str();
        strExpected.replace(0, 4, "M-POST");
        const std::string strContentType = "Content-Type: text/xml; charset=\"utf-8\"\r\n";
        strExpected.insert(strExpected.find(strContentType) + strContentType.size(),
                           "MAN: \"http://schemas.xmlsoap.org/soap/envelope/\"; ns=01\r\n");
        strExpected.replace(strExpected.find("SOAPAction:"), 11, "01-SOAPACTION:");
        EXPECT_EQ(test.pBuild(true).str(), strExpected);
    }
}

// The host is the bare address the session holds; the Host line brackets an IPv6 one and
// leaves out its zone, which means nothing to the router.
TEST(PinholeRequestTest, HostLineBracketsIpv6AndDropsTheZone)
{
    const struct {
        const char* pszHost;
        const char* pszHostLine;
    } cases[] = {
        {"2001:db8::1", "Host: [2001:db8::1]:5000\r\n"},
        {"fe80::1%eth0", "Host: [fe80::1]:5000\r\n"},
        {"::ffff:192.168.1.1", "Host: [::ffff:192.168.1.1]:5000\r\n"},
        {"192.168.1.1", "Host: 192.168.1.1:5000\r\n"},
        {"router.lan", "Host: router.lan:5000\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszHost);
        const SoapTarget target{"/ctl", test.pszHost, 5000, kFirewallServiceType};
        for (const CString& request : {BuildGetFirewallStatus(target, false), BuildDeletePinhole(target, "1", true),
                                       BuildGetExternalAddress(target, false)}) {
            EXPECT_NE(request.str().find(std::string("\r\n") + test.pszHostLine), std::string::npos);
            EXPECT_EQ(request.str().find('%'), std::string::npos);
        }
    }
}

TEST(PinholeRequestTest, ProtocolNumberLeaseAndEscapedValuesGoIntoTheBodyAndItsLength)
{
    const struct {
        bool bTcp;
        const char* pszClient;
        unsigned nLease;
        const char* pszId;
        const char* pszSentClient;
        const char* pszSentId;
        const char* pszProtocol;
    } cases[] = {
        {true, "2001:db8::10", 1, "1", "2001:db8::10", "1", "6"},
        {false, "2001:db8::10", 86400, "65535", "2001:db8::10", "65535", "17"},
        {false, "a<b>&'\"", 4294967295u, "<7>&", "a&lt;b&gt;&amp;&apos;&quot;", "&lt;7&gt;&amp;", "17"},
        {true, "", 0, "", "", "", "6"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszClient);
        const std::string strLease = std::to_string(test.nLease);
        const std::string strAdd = BuildAddPinhole(kTarget, test.pszClient, 443, test.bTcp, test.nLease, false).str();
        EXPECT_NE(strAdd.find(std::string("dt:dt=\"ui2\">") + test.pszProtocol + "</Protocol>"), std::string::npos);
        EXPECT_NE(strAdd.find(std::string("dt:dt=\"string\">") + test.pszSentClient + "</InternalClient>"),
                  std::string::npos);
        EXPECT_NE(strAdd.find("dt:dt=\"ui2\">443</InternalPort>"), std::string::npos);
        EXPECT_NE(strAdd.find("dt:dt=\"ui4\">" + strLease + "</LeaseTime>"), std::string::npos);

        const std::string strUpdate = BuildUpdatePinhole(kTarget, test.pszId, test.nLease, true).str();
        EXPECT_NE(strUpdate.find(std::string("dt:dt=\"ui2\">") + test.pszSentId + "</UniqueID>"), std::string::npos);
        EXPECT_NE(strUpdate.find("dt:dt=\"ui4\">" + strLease + "</NewLeaseTime>"), std::string::npos);
        const std::string strDelete = BuildDeletePinhole(kTarget, test.pszId, false).str();
        EXPECT_NE(strDelete.find(std::string("dt:dt=\"ui2\">") + test.pszSentId + "</UniqueID>"), std::string::npos);

        for (const std::string& strRequest : {strAdd, strUpdate, strDelete})
            EXPECT_EQ(ContentLengthOf(strRequest), static_cast<long>(BodyOf(strRequest).size()));
    }
}

} // namespace
