// Reading a port-mapping entry from look-up and listing replies, the two reports with
// the "Forever" rule, and the test that a reply's envelope has been received whole.
#include "protocol/mapping_entry.h"

#include <gtest/gtest.h>

namespace {

constexpr char kGenericReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/xml; charset=\"utf-8\"\r\n"
    "\r\n"
    "<?xml version=\"1.0\"?>\r\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><u:GetGenericPortMappingEntryResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
    "<NewRemoteHost></NewRemoteHost>"
    "<NewExternalPort>8499</NewExternalPort>"
    "<NewProtocol>UDP</NewProtocol>"
    "<NewInternalPort>8500</NewInternalPort>"
    "<NewInternalClient>192.168.1.100</NewInternalClient>"
    "<NewEnabled>1</NewEnabled>"
    "<NewPortMappingDescription>My &amp; Game</NewPortMappingDescription>"
    "<NewLeaseDuration>0</NewLeaseDuration>"
    "</u:GetGenericPortMappingEntryResponse></s:Body></s:Envelope>\r\n";

TEST(MappingEntryTest, ReadsEveryValueOfAReply)
{
    const PortMappingEntry entry = ReadPortMappingEntry(kGenericReply);
    EXPECT_EQ(entry.strClient, "192.168.1.100");
    EXPECT_EQ(entry.strPort, "8500"); // the internal port, not the external one
    EXPECT_EQ(entry.strProtocol, "UDP");
    EXPECT_EQ(entry.strEnabled, "1");
    EXPECT_EQ(entry.strLeaseDuration, "0");
    EXPECT_EQ(entry.strDescription, "My & Game"); // the text the markup stands for
}

TEST(MappingEntryTest, MissingOrPrefixedClosingTagsGiveEmptyValues)
{
    const PortMappingEntry entry = ReadPortMappingEntry("<m:NewInternalClient>10.0.0.2</m:NewInternalClient>"
                                                        "<NewInternalPort>80</NewInternalPort>");
    EXPECT_EQ(entry.strClient, "");
    EXPECT_EQ(entry.strPort, "80");
    EXPECT_EQ(entry.strProtocol, "");
    EXPECT_EQ(entry.strEnabled, "");
    EXPECT_EQ(entry.strLeaseDuration, "");
    EXPECT_EQ(entry.strDescription, "");
}

TEST(MappingEntryTest, FormatsTheLookUpReport)
{
    EXPECT_EQ(FormatSpecificReport(ReadPortMappingEntry(kGenericReply)),
              "Device Response...\r\n"
              "Client IP: 192.168.1.100\r\n"
              "Port: 8500\r\n"
              "Lease Duration: Forever\r\n"
              "Description: My & Game\r\n"
              "Enabled: 1\r\n");
}

TEST(MappingEntryTest, FormatsTheListingReport)
{
    EXPECT_EQ(FormatGenericReport(4294967295u, ReadPortMappingEntry(kGenericReply)),
              "Device Response For Mapping At Index[4294967295]...\r\n"
              "Client IP: 192.168.1.100\r\n"
              "Port: 8500\r\n"
              "Protocol: UDP\r\n"
              "Lease Duration: Forever\r\n"
              "Description: My & Game\r\n"
              "Enabled: 1\r\n");
}

TEST(MappingEntryTest, ShowsForeverOnlyForALeaseOfExactlyZero)
{
    const struct {
        const char* pszLease;
        const char* pszShown;
    } cases[] = {{"0", "Forever"}, {"3600", "3600"}, {"00", "00"}, {"", ""}, {" 0", " 0"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszLease);
        PortMappingEntry entry;
        entry.strLeaseDuration = test.pszLease;
        const std::string strLine = std::string("\r\nLease Duration: ") + test.pszShown + "\r\n";
        EXPECT_NE(FormatSpecificReport(entry).str().find(strLine), std::string::npos);
        EXPECT_NE(FormatGenericReport(0, entry).str().find(strLine), std::string::npos);
    }
}

TEST(MappingEntryTest, ReportsTakeDeviceTextAsValuesOnly)
{
    PortMappingEntry entry;
    entry.strClient = "%s%n%d";
    EXPECT_EQ(FormatGenericReport(1, entry),
              "Device Response For Mapping At Index[1]...\r\nClient IP: %s%n%d\r\nPort: \r\nProtocol: \r\n"
              "Lease Duration: \r\nDescription: \r\nEnabled: \r\n");
}

TEST(EnvelopeEndTest, FindsTheClosingTagWithAnyPrefixAndCase)
{
    const struct {
        const char* pszReply;
        bool bExpected;
    } cases[] = {
        {kGenericReply, true},
        {"<SOAP-ENV:Envelope></SOAP-ENV:Envelope>", true},
        {"</Envelope>", true},
        {"</s:envelope>", true},
        {"</S:ENVELOPE >", true},
        {"</s:Envelope\r\n\t>", true},
        {"</soap-env.x_1:Envelope>", true},
        {"<s:Envelope>", false},
        {"</s:Envelope", false},
        {"</s:Envelop>", false},
        {"</s:Envelopes>", false},
        {"</s:Body>", false},
        {"</ s:Envelope>", false},
        {"</:Envelope>", false},
        {"</a:b:Envelope>", false},
        {"</s:Envelope/>", false},
        {"<s:Body></s:Body></s:Envelope>", true},
        {"</s:Bo</s:Envelope>", true},
        {"", false},
        {"</", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszReply);
        EXPECT_EQ(HasEnvelopeEnd(test.pszReply), test.bExpected);
    }
}

TEST(EnvelopeEndTest, AReplyCutShortHasNoEnd)
{
    const std::string strReply = kGenericReply;
    for (std::size_t nCut = strReply.size() - 3; nCut > strReply.size() - 16; --nCut) {
        SCOPED_TRACE(nCut);
        EXPECT_FALSE(HasEnvelopeEnd(strReply.substr(0, nCut).c_str()));
    }
}

} // namespace
