// The SOAP requests byte for byte in the POST form, what the M-POST form changes,
// and Content-Length against the body with and without escaped values.
#include "protocol/soap.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

const SoapTarget kTarget{"/upnp/control/WANIPConn1", "192.168.1.1", 49152};

std::string BodyOf(const CString& request)
{
    const std::size_t nHeaderEnd = request.str().find("Pragma: no-cache\r\n\r\n\r\n");
    if (nHeaderEnd == std::string::npos)
        return std::string();
    return request.str().substr(nHeaderEnd + 22);
}

long ContentLengthOf(const CString& request)
{
    const std::string strName = "\r\nContent-Length: ";
    const std::size_t nAt = request.str().find(strName);
    if (nAt == std::string::npos)
        return -1;
    return std::stol(request.str().substr(nAt + strName.size()));
}

// The M-POST form as the POST form rewritten by hand: another method, the MAN line
// behind Content-Type, and the extension's name for the action header.
std::string MPostFormOf(std::string strPost)
{
    strPost.replace(0, 4, "M-POST");
    const std::string strContentType = "Content-Type: text/xml; charset=\"utf-8\"\r\n";
    strPost.insert(strPost.find(strContentType) + strContentType.size(),
                   "MAN: \"http://schemas.xmlsoap.org/soap/envelope/\"; ns=01\r\n");
    const std::size_t nAction = strPost.find("SOAPAction:");
    strPost.replace(nAction, 11, "01-SOAPACTION:");
    return strPost;
}

TEST(SoapRequestTest, DeletePortMappingIsByteExact)
{
    const CString request = BuildDeletePortMapping(kTarget, 8499, true, false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#DeletePortMapping\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 620\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:DeletePortMapping xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "<NewRemoteHost xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\"></NewRemoteHost>\r\n"
              "<NewExternalPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">8499</NewExternalPort>\r\n"
              "<NewProtocol xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">TCP</NewProtocol>\r\n"
              "</m:DeletePortMapping>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 620u);
}

TEST(SoapRequestTest, GetSpecificEntryIsByteExact)
{
    const CString request = BuildGetSpecificEntry(kTarget, 8499, true, false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#GetSpecificPortMappingEntry\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 640\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:GetSpecificPortMappingEntry xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "<NewRemoteHost xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\"></NewRemoteHost>\r\n"
              "<NewExternalPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">8499</NewExternalPort>\r\n"
              "<NewProtocol xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">TCP</NewProtocol>\r\n"
              "</m:GetSpecificPortMappingEntry>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 640u);
}

TEST(SoapRequestTest, GetGenericEntryIsByteExact)
{
    const CString request = BuildGetGenericEntry(kTarget, 0, false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#GetGenericPortMappingEntry\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 454\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:GetGenericPortMappingEntry xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "<NewPortMappingIndex xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">0</NewPortMappingIndex>\r\n"
              "</m:GetGenericPortMappingEntry>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 454u);
}

// IGD v2's whole-table request goes to the v2 service, all five arguments in the order
// the service's description gives them.
TEST(SoapRequestTest, GetListOfPortMappingsIsByteExact)
{
    const SoapTarget target{"/ctl/IPConn", "10.0.0.1", 5000, "urn:schemas-upnp-org:service:WANIPConnection:2"};
    const CString request = BuildGetListOfPortMappings(target, 0, 65535, false, true, 1000, false);
    EXPECT_EQ(request.str(),
              "POST /ctl/IPConn HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:2#GetListOfPortMappings\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 10.0.0.1:5000\r\n"
              "Content-Length: 806\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:GetListOfPortMappings xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:2\">\r\n"
              "<NewStartPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">0</NewStartPort>\r\n"
              "<NewEndPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">65535</NewEndPort>\r\n"
              "<NewProtocol xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">UDP</NewProtocol>\r\n"
              "<NewManage xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"boolean\">1</NewManage>\r\n"
              "<NewNumberOfPorts xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">1000</NewNumberOfPorts>\r\n"
              "</m:GetListOfPortMappings>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 806u);
    const std::string strTcp = BodyOf(BuildGetListOfPortMappings(target, 20001, 65535, true, false, 5, false));
    EXPECT_NE(strTcp.find("dt:dt=\"ui2\">20001</NewStartPort>"), std::string::npos);
    EXPECT_NE(strTcp.find("dt:dt=\"string\">TCP</NewProtocol>"), std::string::npos);
    EXPECT_NE(strTcp.find("dt:dt=\"boolean\">0</NewManage>"), std::string::npos);
    EXPECT_NE(strTcp.find("dt:dt=\"ui2\">5</NewNumberOfPorts>"), std::string::npos);
}

TEST(SoapRequestTest, AddPortMappingIsByteExact)
{
    const CString request = BuildAddPortMapping(kTarget, 8499, true, "192.168.1.100", "Program Description Here", false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 1163\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:AddPortMapping xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "<NewRemoteHost xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\"></NewRemoteHost>\r\n"
              "<NewExternalPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">8499</NewExternalPort>\r\n"
              "<NewProtocol xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">TCP</NewProtocol>\r\n"
              "<NewInternalPort xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui2\">8499</NewInternalPort>\r\n"
              "<NewInternalClient xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">192.168.1.100"
              "</NewInternalClient>\r\n"
              "<NewEnabled xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"boolean\">1</NewEnabled>\r\n"
              "<NewPortMappingDescription xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">"
              "Program Description Here</NewPortMappingDescription>\r\n"
              "<NewLeaseDuration xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui4\">0</NewLeaseDuration>\r\n"
              "</m:AddPortMapping>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 1163u);
}

TEST(SoapRequestTest, EnvelopeStartTagIs147Bytes)
{
    const std::string strBody = BodyOf(BuildGetGenericEntry(kTarget, 0, false));
    const std::size_t nStart = strBody.find("<SOAP-ENV:Envelope ");
    const std::size_t nEnd = strBody.find("<SOAP-ENV:Body>");
    ASSERT_NE(nStart, std::string::npos);
    ASSERT_NE(nEnd, std::string::npos);
    EXPECT_EQ(nEnd - nStart, 147u);
}

TEST(SoapRequestTest, GetExternalAddressIsByteExact)
{
    const CString request = BuildGetExternalAddress(kTarget, false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 337\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:GetExternalIPAddress xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "</m:GetExternalIPAddress>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 337u);
}

TEST(SoapRequestTest, GetStatusInfoIsByteExact)
{
    const CString request = BuildGetStatusInfo(kTarget, false);
    EXPECT_EQ(request.str(),
              "POST /upnp/control/WANIPConn1 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#GetStatusInfo\"\r\n"
              "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n"
              "Host: 192.168.1.1:49152\r\n"
              "Content-Length: 323\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Pragma: no-cache\r\n"
              "\r\n"
              "\r\n"
              "<?xml version=\"1.0\"?>\r\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
              "<SOAP-ENV:Body>\r\n"
              "<m:GetStatusInfo xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
              "</m:GetStatusInfo>\r\n"
              "</SOAP-ENV:Body>\r\n"
              "</SOAP-ENV:Envelope>\r\n");
    EXPECT_EQ(BodyOf(request).size(), 323u);
}

TEST(SoapRequestTest, MPostFormDiffersOnlyInMethodManLineAndActionHeader)
{
    const struct {
        const char* pszAction;
        CString (*pBuild)(bool bMPost);
    } cases[] = {
        {"DeletePortMapping", [](bool bMPost) { return BuildDeletePortMapping(kTarget, 8499, true, bMPost); }},
        {"AddPortMapping",
         [](bool bMPost) { return BuildAddPortMapping(kTarget, 8499, false, "10.0.0.2", "a & b", bMPost); }},
        {"GetSpecificPortMappingEntry", [](bool bMPost) { return BuildGetSpecificEntry(kTarget, 1, false, bMPost); }},
        {"GetGenericPortMappingEntry", [](bool bMPost) { return BuildGetGenericEntry(kTarget, 10, bMPost); }},
        {"GetExternalIPAddress", [](bool bMPost) { return BuildGetExternalAddress(kTarget, bMPost); }},
        {"GetStatusInfo", [](bool bMPost) { return BuildGetStatusInfo(kTarget, bMPost); }},
        {"GetListOfPortMappings",
         [](bool bMPost) { return BuildGetListOfPortMappings(kTarget, 0, 65535, true, true, 1000, bMPost); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszAction);
        const CString post = test.pBuild(false);
        const CString mpost = test.pBuild(true);
        EXPECT_EQ(mpost.str(), MPostFormOf(post.str()));
        EXPECT_EQ(BodyOf(mpost), BodyOf(post));
        EXPECT_EQ(mpost.Left(55), CString("M-POST /upnp/control/WANIPConn1 HTTP/1.1\r\nContent-Type:"));
        EXPECT_NE(mpost.str().find(std::string("\r\nMAN: \"http://schemas.xmlsoap.org/soap/envelope/\"; ns=01\r\n"
                                               "01-SOAPACTION: \"urn:schemas-upnp-org:service:WANIPConnection:1#")
                                   + test.pszAction + "\"\r\nUser-Agent:"),
                  std::string::npos);
    }
}

TEST(SoapRequestTest, ContentLengthCountsTheEscapedBody)
{
    const struct {
        const char* pszAddress;
        const char* pszDescription;
        const char* pszSentAddress;
        const char* pszSentDescription;
    } cases[] = {
        {"192.168.1.100", "Program Description Here", "192.168.1.100", "Program Description Here"},
        {"10.0.0.2", "", "10.0.0.2", ""},
        {"10.0.0.2", "Tom & Jerry's <game> \"x\"", "10.0.0.2", "Tom &amp; Jerry&apos;s &lt;game&gt; &quot;x&quot;"},
        {"<10.0.0.2>", "&&", "&lt;10.0.0.2&gt;", "&amp;&amp;"},
        {"10.0.0.2", "</NewPortMappingDescription>", "10.0.0.2", "&lt;/NewPortMappingDescription&gt;"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszDescription);
        const CString request = BuildAddPortMapping(kTarget, 80, true, test.pszAddress, test.pszDescription, false);
        const std::string strBody = BodyOf(request);
        EXPECT_EQ(ContentLengthOf(request), static_cast<long>(strBody.size()));
        EXPECT_EQ(strBody.size(),
                  1115 + 2 * 2 + 3 + std::string(test.pszSentAddress).size() + std::string(test.pszSentDescription).size());
        EXPECT_NE(strBody.find(std::string("dt:dt=\"string\">") + test.pszSentAddress + "</NewInternalClient>\r\n"),
                  std::string::npos);
        EXPECT_NE(strBody.find(std::string("dt:dt=\"string\">") + test.pszSentDescription
                               + "</NewPortMappingDescription>\r\n"),
                  std::string::npos);
    }
}

TEST(SoapRequestTest, BodyLengthFollowsTheInsertedNumbers)
{
    const struct {
        unsigned nValue;
        std::size_t nDigits;
    } cases[] = {{0, 1}, {10, 2}, {8499, 4}, {65535, 5}, {4294967295u, 10}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nValue);
        const CString generic = BuildGetGenericEntry(kTarget, test.nValue, false);
        const CString remove = BuildDeletePortMapping(kTarget, test.nValue, false, false);
        const CString specific = BuildGetSpecificEntry(kTarget, test.nValue, true, true);
        EXPECT_EQ(BodyOf(generic).size(), 453 + test.nDigits);
        EXPECT_EQ(BodyOf(remove).size(), 613 + test.nDigits + 3);
        EXPECT_EQ(BodyOf(specific).size(), 633 + test.nDigits + 3);
        EXPECT_EQ(ContentLengthOf(generic), static_cast<long>(BodyOf(generic).size()));
        EXPECT_EQ(ContentLengthOf(remove), static_cast<long>(BodyOf(remove).size()));
        EXPECT_EQ(ContentLengthOf(specific), static_cast<long>(BodyOf(specific).size()));
    }
    EXPECT_NE(BodyOf(BuildGetGenericEntry(kTarget, 10, false)).find("dt:dt=\"ui2\">10</NewPortMappingIndex>"),
              std::string::npos);
}

TEST(SoapRequestTest, UdpAndThePortGoIntoTheBodyAndTheDevicePortIntoTheHostLine)
{
    const std::string strRequest = BuildAddPortMapping(kTarget, 6000, false, "10.0.0.2", "d", false).str();
    EXPECT_NE(strRequest.find("dt:dt=\"string\">UDP</NewProtocol>"), std::string::npos);
    EXPECT_NE(strRequest.find("dt:dt=\"ui2\">6000</NewExternalPort>"), std::string::npos);
    EXPECT_NE(strRequest.find("dt:dt=\"ui2\">6000</NewInternalPort>"), std::string::npos);
    EXPECT_NE(strRequest.find("\r\nHost: 192.168.1.1:49152\r\n"), std::string::npos);
}

TEST(SoapRequestTest, TheLeaseAskedForGoesIntoTheAddAndItsLengthFollows)
{
    for (const unsigned nLease : {0u, 60u, 604800u, 4294967295u}) {
        SCOPED_TRACE(nLease);
        const CString request = BuildAddPortMapping(kTarget, 6000, false, "10.0.0.2", "d", false, nLease);
        const std::string strValue = "dt:dt=\"ui4\">" + std::to_string(nLease) + "</NewLeaseDuration>";
        EXPECT_NE(BodyOf(request).find(strValue), std::string::npos);
        EXPECT_EQ(ContentLengthOf(request), static_cast<long>(BodyOf(request).size()));
    }
}

TEST(SoapRequestTest, ControlUrlAndHostGoIntoTheHeaderUnescaped)
{
    const SoapTarget target{"/ctl?a=1&b=<2>", "gw&1", 80};
    const std::string strRequest = BuildGetGenericEntry(target, 0, false).str();
    EXPECT_EQ(strRequest.rfind("POST /ctl?a=1&b=<2> HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(strRequest.find("\r\nHost: gw&1:80\r\n"), std::string::npos);
}

TEST(SoapRequestTest, TheOfferedServiceNamesTheActionInBothFormsAndTheLengthFollows)
{
    for (const char* pszServiceType : {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                       "urn:schemas-upnp-org:service:WANPPPConnection:1"}) {
        SCOPED_TRACE(pszServiceType);
        const SoapTarget target{"/ctl/IPConn", "192.168.1.1", 49152, pszServiceType};
        const CString post = BuildDeletePortMapping(target, 8499, true, false);
        const std::string strAction = std::string(" \"") + pszServiceType + "#DeletePortMapping\"\r\n";
        EXPECT_NE(post.str().find("\r\nSOAPAction:" + strAction), std::string::npos);
        EXPECT_NE(BodyOf(post).find(std::string("<m:DeletePortMapping xmlns:m=\"") + pszServiceType + "\">\r\n"),
                  std::string::npos);
        EXPECT_EQ(post.str().find("WANIPConnection:1"), std::string::npos);
        EXPECT_EQ(ContentLengthOf(post), static_cast<long>(BodyOf(post).size()));
        const CString mpost = BuildDeletePortMapping(target, 8499, true, true);
        EXPECT_EQ(mpost.str(), MPostFormOf(post.str()));
        EXPECT_NE(mpost.str().find("\r\n01-SOAPACTION:" + strAction), std::string::npos);
    }
}

TEST(XmlEscapeTest, ReplacesTheFiveSpecialCharactersOnly)
{
    const struct {
        const char* pszText;
        const char* pszExpected;
    } cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "&apos;"},
        {"&amp;", "&amp;amp;"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"\xE4\xF6\t\r\n", "\xE4\xF6\t\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(XmlEscape(test.pszText), test.pszExpected);
    }
}

} // namespace
