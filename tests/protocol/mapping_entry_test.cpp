// Reading a port-mapping entry from look-up and listing replies, and the two reports
// with the "Forever" rule.
#include "protocol/mapping_entry.h"
#include "protocol/soap_reply.h"

#include <gtest/gtest.h>

namespace {

PortMappingEntry ReadEntry(const char* pszBody)
{
    CSoapReply reply;
    reply.Feed(pszBody);
    return ReadPortMappingEntry(reply);
}

constexpr char kGenericReply[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><u:GetGenericPortMappingEntryResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
    "<NewRemoteHost>198.51.100.7</NewRemoteHost>"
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
    const PortMappingEntry entry = ReadEntry(kGenericReply);
    EXPECT_EQ(entry.strClient, "192.168.1.100");
    EXPECT_EQ(entry.strPort, "8500"); // the internal port, not the external one
    EXPECT_EQ(entry.strProtocol, "UDP");
    EXPECT_EQ(entry.strEnabled, "1");
    EXPECT_EQ(entry.strLeaseDuration, "0");
    EXPECT_EQ(entry.strDescription, "My & Game"); // the text the markup stands for
    EXPECT_EQ(entry.strExternalPort, "8499");
    EXPECT_EQ(entry.strRemoteHost, "198.51.100.7");
}

TEST(MappingEntryTest, ValuesAreReadByExactLocalNameOnceTheyEnded)
{
    const PortMappingEntry entry = ReadEntry("<m:NewInternalClient>10.0.0.2</m:NewInternalClient>"
                                             "<NewInternalPort>80</NewInternalPort><newprotocol>TCP</newprotocol>"
                                             "<NewEnabled>1</NewEnabledX><NewLeaseDuration>0");
    EXPECT_EQ(entry.strClient, "10.0.0.2");
    EXPECT_EQ(entry.strPort, "80");
    EXPECT_EQ(entry.strProtocol, "");
    EXPECT_EQ(entry.strEnabled, "");
    EXPECT_EQ(entry.strLeaseDuration, "");
    EXPECT_EQ(entry.strDescription, "");
}

TEST(MappingEntryTest, FormatsTheLookUpReport)
{
    EXPECT_EQ(FormatSpecificReport(ReadEntry(kGenericReply)),
              "Device Response...\r\n"
              "Client IP: 192.168.1.100\r\n"
              "Port: 8500\r\n"
              "Lease Duration: Forever\r\n"
              "Description: My & Game\r\n"
              "Enabled: 1\r\n");
}

TEST(MappingEntryTest, FormatsTheListingReport)
{
    EXPECT_EQ(FormatGenericReport(4294967295u, ReadEntry(kGenericReply)),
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

// Both reports end a value at its first NUL, as they always have.
TEST(MappingEntryTest, ReportsEndAValueAtItsFirstNul)
{
    PortMappingEntry entry;
    entry.strDescription = CString(std::string("game\0hidden", 11));
    EXPECT_NE(FormatGenericReport(0, entry).str().find("\r\nDescription: game\r\nEnabled: "), std::string::npos);
    EXPECT_NE(FormatSpecificReport(entry).str().find("\r\nDescription: game\r\nEnabled: "), std::string::npos);
}

} // namespace
