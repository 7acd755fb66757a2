// The whole table at once on an IGD v2 router: the listing asks each protocol's mappings in
// pages as the router caps them, tells each entry as the walk does, and falls back to the
// walk where the router lacks the listing or breaks it off; on a daemon that a long range
// overruns it asks only once the table is short enough.
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include "protocol/soap.h"

#include <string>
#include <vector>

namespace {
constexpr char kNextEntryLine[] = "Sending Request for Next Port Map Entry...\r\n";

RouterReply NoSuchAction()
{
    return Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(401, "Invalid Action")));
}

// Seven forwardings, TCP by public port and then UDP by public port, as the listing tells them.
std::vector<TableMapping> SevenMappings()
{
    std::vector<TableMapping> mappings;
    const struct {
        unsigned nPort;
        const char* pszProtocol;
        unsigned nInternalPort;
    } rows[] = {{22, "TCP", 22}, {8081, "TCP", 8000}, {27015, "TCP", 27015}, {65535, "TCP", 80},
                {53, "UDP", 53}, {3074, "UDP", 3074}, {27015, "UDP", 27015}};
    for (const auto& row : rows) {
        TableMapping mapping;
        mapping.nExternalPort = row.nPort;
        mapping.pszProtocol = row.pszProtocol;
        mapping.nInternalPort = row.nInternalPort;
        mapping.nLease = row.nPort == 3074 ? 3600 : 0;
        mapping.pszDescription = row.nPort == 8081 ? "game &amp; chat" : "server";
        mappings.push_back(mapping);
    }
    return mappings;
}

std::string Without(std::string text, const std::string& line)
{
    for (std::size_t nAt = text.find(line); nAt != std::string::npos; nAt = text.find(line, nAt))
        text.erase(nAt, line.size());
    return text;
}

// "TCP 0", "UDP 3075": each whole-table request's protocol and first public port.
std::vector<std::string> PagesAsked(const CFakeRouter& router)
{
    std::vector<std::string> pages;
    for (const CString& request : router.GetRequests("GetListOfPortMappings")) {
        const std::string& text = request.str();
        const auto ValueOf = [&](const std::string& name) {
            const std::size_t nStart = text.find('>', text.find("<" + name)) + 1;
            return text.substr(nStart, text.find('<', nStart) - nStart);
        };
        pages.push_back(ValueOf("NewProtocol") + " " + ValueOf("NewStartPort"));
    }
    return pages;
}

class WholeTableTest : public CCommandTest {
protected:
    // The listing's log and entries, then the walk's on the same router.
    struct Listing {
        std::string strLog;
        std::vector<std::string> entries; // client, ports, protocol, lease, description as listed
    };

    Listing Listed()
    {
        Listing listing{LogText().str(), {}};
        for (const PortMappingEntry& entry : m_controlPoint.GetUpnpFacts().entries)
            listing.entries.push_back(entry.strClient.str() + " " + entry.strExternalPort.str() + ">" +
                                      entry.strPort.str() + " " + entry.strProtocol.str() + " " +
                                      entry.strLeaseDuration.str() + " " + entry.strDescription.str() +
                                      entry.strRemoteHost.str());
        return listing;
    }

    Listing Walked()
    {
        m_pRouter->SetReply("GetListOfPortMappings", NoSuchAction());
        EXPECT_TRUE(RunList());
        EXPECT_TRUE(m_bSucceeded);
        return Listed();
    }
};

// However the router pages its table (each protocol in one reply, capped at 3 or at 1),
// and however it wraps the document, the log is the walk's without its request lines, and
// the entries are the walk's.
TEST_F(WholeTableTest, ListsEveryPageAndTellsEachEntryAsTheWalk)
{
    const struct {
        unsigned nCap;
        bool bCdata;
        std::vector<std::string> pages;
    } cases[] = {
        {0, false, {"TCP 0", "UDP 0", "UDP 27016"}},
        {3, true, {"TCP 0", "TCP 27016", "UDP 0", "UDP 27016"}},
        {1, false, {"TCP 0", "TCP 23", "TCP 8082", "TCP 27016", "UDP 0", "UDP 54", "UDP 3075", "UDP 27016"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << test.nCap);
        PortListingScript script;
        script.mappings = SevenMappings();
        script.nPageCap = test.nCap;
        script.bCdata = test.bCdata;
        m_pScriptedRouter = std::make_unique<CScriptedRouter>();
        m_pRouter = &m_pScriptedRouter->Http();
        m_pResponder = &m_pScriptedRouter->Ssdp();
        m_pScriptedRouter->ServeIgdV2(script);

        ASSERT_TRUE(RunList());
        EXPECT_TRUE(m_bSucceeded);
        const Listing listed = Listed();
        EXPECT_EQ(PagesAsked(*m_pRouter), test.pages);
        EXPECT_EQ(m_pRouter->RequestCount("GetGenericPortMappingEntry"), 0);
        // Asked for every PC's mappings, a page at most as long as the chain asks.
        const SoapTarget target{"/ctl/IPConn", "127.0.0.1", m_pRouter->GetPort(), kIpV2ServiceType};
        EXPECT_EQ(m_pRouter->GetRequests("GetListOfPortMappings")[0],
                  BuildGetListOfPortMappings(target, 0, 65535, true, true, 1000, false));

        const Listing walked = Walked();
        EXPECT_EQ(listed.strLog, Without(walked.strLog, kNextEntryLine));
        EXPECT_EQ(listed.entries, walked.entries);
        EXPECT_EQ(listed.entries.size(), 7u);
        EXPECT_EQ(listed.entries[1], "192.168.1.20 8081>8000 TCP 0 game & chat");
    }
}

// An empty table: each protocol asked once, and the listing ends as the walk's does at
// once; miniupnpd answers an empty list where the service's text says 730.
TEST_F(WholeTableTest, AnEmptyTableEndsTheListing)
{
    for (const bool bEmptyDocument : {false, true}) {
        SCOPED_TRACE(bEmptyDocument);
        m_pScriptedRouter = std::make_unique<CScriptedRouter>();
        m_pRouter = &m_pScriptedRouter->Http();
        m_pResponder = &m_pScriptedRouter->Ssdp();
        m_pScriptedRouter->ServeIgdV2(PortListingScript{});
        if (bEmptyDocument)
            m_pRouter->SetReply("GetListOfPortMappings", Reply(PortListingReply({}, true)));
        ASSERT_TRUE(RunList());
        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(PagesAsked(*m_pRouter), (std::vector<std::string>{"TCP 0", "UDP 0"}));
        const std::string listed = Listed().strLog;
        EXPECT_EQ(listed, Walked().strLog);
        EXPECT_TRUE(listed.ends_with("Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n"
                                     "End of List\r\n"))
            << listed;
    }
}

// A router that says v2 but lacks the listing, refuses it, breaks it off on a later page
// or sends a document cut short is walked from index 0, each entry told once.
TEST_F(WholeTableTest, FallsBackToTheWalk)
{
    const std::vector<TableMapping> mappings = SevenMappings();
    const struct {
        const char* pszWhat;
        int nCall;
        RouterReply reply;
    } cases[] = {
        {"no such action", 0, NoSuchAction()},
        {"not found", 0, Reply(HttpReply("HTTP/1.1 404 Not Found", "<html>Not Found</html>"))},
        {"closed", 0, CloseWithoutReply()},
        {"refused on the UDP page", 1, Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(501)))},
        {"a document cut short", 1,
         Reply(HttpReply("HTTP/1.1 200 OK",
                         SoapResponseXml("GetListOfPortMappings",
                                         "<NewPortListing>&lt;p:PortMappingList&gt;&lt;p:PortMappingEntry&gt;"
                                         "</NewPortListing>")))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszWhat);
        PortListingScript script;
        script.mappings = mappings;
        m_pScriptedRouter = std::make_unique<CScriptedRouter>();
        m_pRouter = &m_pScriptedRouter->Http();
        m_pResponder = &m_pScriptedRouter->Ssdp();
        m_pScriptedRouter->ServeIgdV2(script);
        m_pRouter->SetReply("GetListOfPortMappings", test.nCall, test.reply);

        ASSERT_TRUE(RunList());
        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(m_pRouter->RequestCount("GetListOfPortMappings"), test.nCall + 1);
        EXPECT_EQ(m_pRouter->RequestCount("GetGenericPortMappingEntry"), 8);
        const Listing fellBack = Listed();
        const Listing walked = Walked();
        EXPECT_EQ(fellBack.strLog, walked.strLog);
        EXPECT_EQ(fellBack.entries, walked.entries);
    }
}

// On a daemon whose long range overruns, the listing waits for the walk's answer at index
// 128: with none, the table is asked for; with one, the whole table is walked, and no
// range it could overrun on is ever asked for.
TEST_F(WholeTableTest, BoundsTheRangeOnADaemonThatOverruns)
{
    for (const unsigned nMappings : {128u, 129u, 300u}) {
        SCOPED_TRACE(nMappings);
        PortListingScript script;
        for (unsigned n = 0; n < nMappings; ++n) {
            TableMapping mapping;
            mapping.nExternalPort = mapping.nInternalPort = 20000 + n;
            script.mappings.push_back(mapping);
        }
        m_pScriptedRouter = std::make_unique<CScriptedRouter>();
        m_pRouter = &m_pScriptedRouter->Http();
        m_pResponder = &m_pScriptedRouter->Ssdp();
        m_pScriptedRouter->ServeIgdV2(script, "Debian/12 UPnP/1.1 MiniUPnPd/2.3.1");

        ASSERT_TRUE(RunList());
        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(m_controlPoint.GetUpnpFacts().entries.size(), nMappings);
        EXPECT_LE(*script.pLongestRange, 128u);
        const bool bShort = nMappings <= 128;
        // Its page holds the whole range: one page a protocol.
        EXPECT_EQ(m_pRouter->RequestCount("GetListOfPortMappings"), bShort ? 2 : 0);
        EXPECT_EQ(m_pRouter->RequestCount("GetGenericPortMappingEntry"), bShort ? 1 : static_cast<int>(nMappings) + 2);
        // The walk's report lines are the same, numbered from 0, whichever way was taken.
        EXPECT_NE(LogText().str().find("Device Response For Mapping At Index[0]...\r\nClient IP: 192.168.1.20\r\n"
                                       "Port: 20000\r\n"),
                  std::string::npos);
    }

    // A daemon that has mended it is asked at once.
    PortListingScript script;
    script.mappings = SevenMappings();
    m_pScriptedRouter = std::make_unique<CScriptedRouter>();
    m_pRouter = &m_pScriptedRouter->Http();
    m_pResponder = &m_pScriptedRouter->Ssdp();
    m_pScriptedRouter->ServeIgdV2(script, "Debian/13 UPnP/1.1 MiniUPnPd/2.3.7");
    ASSERT_TRUE(RunList());
    EXPECT_EQ(m_pRouter->RequestCount("GetGenericPortMappingEntry"), 0);
    EXPECT_EQ(PagesAsked(*m_pRouter), (std::vector<std::string>{"TCP 0", "UDP 0"}));
}
} // namespace
