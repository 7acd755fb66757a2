// The whole-table listing document: its entries' values by name as routers write them, the
// list's end, what is passed over, and the document as the SOAP reply hands it on, in
// a CDATA section or escaped.
#include "protocol/port_listing.h"

#include "protocol/soap_reply.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace {
// Client, internal port, protocol, enabled, lease, description, public port, remote host.
using Entry = std::vector<std::string>;

std::vector<Entry> EntriesOf(const CPortListing& listing)
{
    std::vector<Entry> entries;
    for (const PortMappingEntry& entry : listing.Entries())
        entries.push_back({entry.strClient.str(), entry.strPort.str(), entry.strProtocol.str(), entry.strEnabled.str(),
                           entry.strLeaseDuration.str(), entry.strDescription.str(), entry.strExternalPort.str(),
                           entry.strRemoteHost.str()});
    return entries;
}

constexpr char kDaemonsListing[] =
    "<p:PortMappingList xmlns:p=\"urn:schemas-upnp-org:gw:WANIPConnection\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:schemas-upnp-org:gw:"
    "WANIPConnection http://www.upnp.org/schemas/gw/WANIPConnection-v2.xsd\">"
    "<p:PortMappingEntry><p:NewRemoteHost></p:NewRemoteHost><p:NewExternalPort>8081</p:NewExternalPort>"
    "<p:NewProtocol>TCP</p:NewProtocol><p:NewInternalPort>8000</p:NewInternalPort>"
    "<p:NewInternalClient>10.77.0.2</p:NewInternalClient><p:NewEnabled>1</p:NewEnabled>"
    "<p:NewDescription>game server</p:NewDescription><p:NewLeaseTime>604800</p:NewLeaseTime></p:PortMappingEntry>"
    "<p:PortMappingEntry><p:NewRemoteHost>203.0.113.7</p:NewRemoteHost><p:NewExternalPort>3074</p:NewExternalPort>"
    "<p:NewProtocol>TCP</p:NewProtocol><p:NewInternalPort>3074</p:NewInternalPort>"
    "<p:NewInternalClient>10.77.0.3</p:NewInternalClient><p:NewEnabled>0</p:NewEnabled>"
    "<p:NewDescription>Console</p:NewDescription><p:NewLeaseTime>0</p:NewLeaseTime></p:PortMappingEntry>"
    "</p:PortMappingList>";

const Entry kGameServer{"10.77.0.2", "8000", "TCP", "1", "604800", "game server", "8081", ""};
const Entry kConsole{"10.77.0.3", "3074", "TCP", "0", "0", "Console", "3074", "203.0.113.7"};

TEST(PortListingTest, ReadsEachEntrysValuesByName)
{
    const struct {
        const char* pszWhat;
        std::string strDocument;
        bool bComplete;
        std::vector<Entry> entries;
    } cases[] = {
        {"the daemon's own, with its prefix", kDaemonsListing, true, {kGameServer, kConsole}},
        {"with the XML declaration, no prefix, blanks and the values in another order",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PortMappingList>\r\n  <PortMappingEntry>\r\n"
         "    <NewLeaseTime>0</NewLeaseTime><NewDescription>Console</NewDescription><NewEnabled>0</NewEnabled>\r\n"
         "    <NewInternalClient>10.77.0.3</NewInternalClient><NewInternalPort>3074</NewInternalPort>\r\n"
         "    <NewProtocol>TCP</NewProtocol><NewExternalPort>3074</NewExternalPort>\r\n"
         "    <NewRemoteHost>203.0.113.7</NewRemoteHost>\r\n"
         "  </PortMappingEntry>\r\n</PortMappingList>\r\n",
         true,
         {kConsole}},
        {"an empty list", "<p:PortMappingList xmlns:p=\"urn:schemas-upnp-org:gw:WANIPConnection\"/>", true, {}},
        {"an empty list with an end tag", "<PortMappingList>\r\n</PortMappingList>", true, {}},
        {"an entry without values, and one with empty ones",
         "<PortMappingList><PortMappingEntry/><PortMappingEntry><NewInternalClient/><NewProtocol></NewProtocol>"
         "</PortMappingEntry></PortMappingList>",
         true,
         {Entry(8), Entry(8)}},
        {"entities and character references decoded, a CDATA section as text",
         "<PortMappingList><PortMappingEntry><NewDescription>a &amp; b &#x263A; <![CDATA[<c>]]></NewDescription>"
         "<NewInternalClient>10.0.0.2</NewInternalClient></PortMappingEntry></PortMappingList>",
         true,
         {{"10.0.0.2", "", "", "", "", "a & b \xE2\x98\xBA <c>", "", ""}}},
        {"the first of two values of a name, the other elements passed over",
         "<PortMappingList><Note>x</Note><PortMappingEntry><NewInternalClient>10.0.0.2</NewInternalClient>"
         "<NewInternalClient>10.0.0.9</NewInternalClient><NewRemoteHost>203.0.113.7</NewRemoteHost>"
         "<NewFuture>1</NewFuture><NewEnabled>1<b>2</b>3</NewEnabled></PortMappingEntry>"
         "<Other><NewInternalClient>10.0.0.8</NewInternalClient></Other></PortMappingList>",
         true,
         {{"10.0.0.2", "", "", "13", "", "", "", "203.0.113.7"}}},
        {"a value ended by another name gives none",
         "<PortMappingList><PortMappingEntry><NewInternalClient>10.0.0.2</NewOther>"
         "<NewInternalPort>80</NewInternalPort></PortMappingEntry></PortMappingList>",
         true,
         {{"", "80", "", "", "", "", "", ""}}},
        {"cut inside the second entry", std::string(kDaemonsListing).substr(0, 700), false, {kGameServer}},
        {"cut before the list's end tag", std::string(kDaemonsListing, sizeof kDaemonsListing - 21), false,
         {kGameServer, kConsole}},
        {"another root", "<PortMappingEntries><PortMappingEntry><NewInternalClient>10.0.0.2</NewInternalClient>"
                         "</PortMappingEntry></PortMappingEntries>", false, {}},
        {"a list inside another root", "<List><PortMappingList></PortMappingList></List>", false, {}},
        {"no document", "", false, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszWhat);
        const CPortListing whole = ReadPortListing(test.strDocument);
        EXPECT_EQ(whole.IsComplete(), test.bComplete);
        EXPECT_EQ(EntriesOf(whole), test.entries);
        // Where the text was cut changes nothing.
        CPortListing bytes;
        for (const char ch : test.strDocument)
            bytes.Feed(std::string_view(&ch, 1));
        EXPECT_EQ(bytes.IsComplete(), test.bComplete);
        EXPECT_EQ(EntriesOf(bytes), test.entries);
    }
}

// Nothing behind the list's end is read: a second list adds no entry.
TEST(PortListingTest, StopsAtTheListsEnd)
{
    const CPortListing listing = ReadPortListing(std::string(kDaemonsListing) + kDaemonsListing);
    EXPECT_TRUE(listing.IsComplete());
    EXPECT_EQ(listing.Entries().size(), 2u);
}

// The document reaches the reader as the SOAP reply decoded it: the daemon puts it in a
// CDATA section, the service's own text escapes it.
TEST(PortListingTest, ReadsTheDocumentTheSoapReplyCarries)
{
    std::string escaped;
    for (const char ch : std::string(kDaemonsListing)) {
        switch (ch) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += ch; break;
        }
    }
    const std::string cases[] = {std::string("<![CDATA[") + kDaemonsListing + "]]>", escaped};
    for (const std::string& value : cases) {
        SCOPED_TRACE(value.substr(0, 20));
        CSoapReply reply;
        reply.Feed("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                   "<s:Body><u:GetListOfPortMappingsResponse "
                   "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:2\">"
                   "<NewPortListing>" + value + "</NewPortListing></u:GetListOfPortMappingsResponse></s:Body>"
                   "</s:Envelope>");
        const std::string* pDocument = reply.Value("NewPortListing");
        ASSERT_NE(pDocument, nullptr);
        const CPortListing listing = ReadPortListing(*pDocument);
        EXPECT_TRUE(listing.IsComplete());
        EXPECT_EQ(EntriesOf(listing), (std::vector<Entry>{kGameServer, kConsole}));
    }
}
// Which daemons get their listing's ranges bounded: every MiniUPnPd before 2.3.6, by
// whatever name its system gives itself, and one whose version cannot be read.
TEST(PortListingTest, KnowsTheDaemonsThatOverrunALongRange)
{
    const struct {
        const char* pszServer;
        bool bMayOverrun;
    } cases[] = {
        {"Debian/12 UPnP/1.1 MiniUPnPd/2.3.1", true},
        {"OpenWRT/OpenWrt UPnP/1.1 MiniUPnPd/2.3.3", true},
        {"Linux UPnP/1.1 miniupnpd/2.3.5", true},
        {"Linux UPnP/1.1 MiniUPnPd/2.3", true},
        {"FreeBSD/14 UPnP/1.1 MiniUPnPd/1.9.20150609", true},
        {"Linux UPnP/1.1 MiniUPnPd/", true},
        {"Linux UPnP/1.1 MiniUPnPd/x", true},
        {"Debian/13 UPnP/1.1 MiniUPnPd/2.3.6", false},
        {"Linux UPnP/1.1 MiniUPnPd/2.3.9", false},
        {"Linux UPnP/1.1 MiniUPnPd/2.4", false},
        {"Linux UPnP/1.1 MiniUPnPd/3.0.0", false},
        {"Linux/6.1 UPnP/1.1 FakeGateway/1.0", false},
        {"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszServer);
        EXPECT_EQ(ListingMayOverrun(test.pszServer), test.bMayOverrun);
        // Every MiniUPnPd fills its pages.
        std::string lower(test.pszServer);
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ListsWholeRange(test.pszServer), lower.find("miniupnpd/") != std::string::npos);
    }
}
} // namespace
