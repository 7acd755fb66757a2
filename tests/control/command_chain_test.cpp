// Whole commands against a well-behaved gateway: the exact log of each and the requests
// that reach the device, in order.
#include "platform/network_interfaces.h"
#include "platform/socket.h"
#include "protocol/description.h"
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"
#include "tests/support/send_chunking.h"

namespace {
using CommandChainTest = CCommandTest;

std::vector<CString> ActionsOf(const std::vector<RecordedRequest>& requests)
{
    std::vector<CString> actions;
    for (const RecordedRequest& request : requests)
        actions.push_back(request.strAction);
    return actions;
}

SoapTarget Target(const CFakeRouter& router)
{
    return SoapTarget{"/ctl/IPConn", "127.0.0.1", router.GetPort()};
}

// The whole log of a map run whose delete finds no old mapping.
CString MapLogWithoutOldMapping(const CString& upToDelete)
{
    return upToDelete +
           "No Existing Port Mappings Found.\r\n"
           "Sent New Port Mapping (Waiting for Response)...\r\n"
           "Device Port Mapping Complete!\r\n"
           "Requested Port Mapping Info (Waiting for Response)...\r\n" +
           kDefaultLookupReport + kDefaultExternalAddressLines;
}

TEST_F(CommandChainTest, MapRunsDeleteAddLookUpAndExternalAddressWithTheWholeLog)
{
    ASSERT_TRUE(RunMap());

    EXPECT_EQ(LogText(), MapLogWithoutOldMapping(MapLogUpToDelete()));
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_nEnded, 1);
    EXPECT_EQ(m_controlPoint.GetLogText(), LogText());

    const auto& requests = m_pRouter->GetRequests();
    // The look before the delete goes out first, without a line of its own.
    ASSERT_EQ(ActionsOf(requests),
              (std::vector<CString>{"GET", "GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping",
                                    "GetSpecificPortMappingEntry", "GetExternalIPAddress"}));
    EXPECT_EQ(requests[0].strText, BuildDescriptionRequest(SplitDeviceUrl(m_pRouter->GetDeviceUrl())));
    EXPECT_EQ(requests[1].strText, BuildGetSpecificEntry(Target(*m_pRouter), 8499, true, false));
    // The WANPPPConnection block stands first in the description; its control URL must not be taken.
    EXPECT_EQ(requests[2].strText, BuildDeletePortMapping(Target(*m_pRouter), 8499, true, false));
    EXPECT_EQ(requests[3].strText,
              BuildAddPortMapping(Target(*m_pRouter), 8499, true, "192.168.1.20", "Program Description Here", false));
    EXPECT_EQ(requests[4].strText, BuildGetSpecificEntry(Target(*m_pRouter), 8499, true, false));
    EXPECT_EQ(requests[5].strText, BuildGetExternalAddress(Target(*m_pRouter), false));
    EXPECT_EQ(m_controlPoint.GetControlUrl(), "/ctl/IPConn");
}

TEST_F(CommandChainTest, MapWithALeaseAsksForItAndYieldsWhatTheRouterGranted)
{
    EntryValues granted;
    granted.pszLease = "3000";
    m_pRouter->SetReply("GetSpecificPortMappingEntry",
                        Reply(HttpReply("HTTP/1.1 200 OK",
                                        SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(granted)))));
    MappingRequest request;
    request.strAddress = "192.168.1.20";
    request.nPort = 8499;
    request.bTcp = false;
    request.strDescription = "d";
    request.nLeaseSeconds = 3600;

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));

    ASSERT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pRouter->GetRequests("AddPortMapping").at(0),
              BuildAddPortMapping(Target(*m_pRouter), 8499, false, "192.168.1.20", "d", false, 3600));
    const GrantedMapping& result = m_controlPoint.GetGrantedMapping();
    EXPECT_EQ(result.nProtocol, MappingProtocol::Upnp);
    EXPECT_FALSE(result.bTcp);
    EXPECT_EQ(result.nInternalPort, 8499u);
    EXPECT_EQ(result.nExternalPort, 8499u);
    EXPECT_EQ(result.nLeaseSeconds, 3000u);
    EXPECT_EQ(result.strExternalAddress, kGatewayExternalAddress);
}

TEST_F(CommandChainTest, NothingIsGrantedWhenTheAddIsRefusedOrTheCommandIsNoMap)
{
    ASSERT_TRUE(RunMap());
    ASSERT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 8499u);

    m_pRouter->SetReply("AddPortMapping", Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(718))));
    ASSERT_TRUE(RunMap());
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 0u);

    ASSERT_TRUE(RunUnmap());
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 0u);
}

class MapWithoutAddressTest : public CommandChainTest {
protected:
    void TearDown() override
    {
        NetworkTesting::SetSearchNetworks(std::nullopt);
        SocketTesting::SetHostEntry(std::nullopt);
        CommandChainTest::TearDown();
    }
};

// A map given no address is for the PC's address on the router's network; where none of
// the PC's networks holds the router, for the first address the window would offer.
TEST_F(MapWithoutAddressTest, AsksForTheAddressFoundForIt)
{
    LocalNetwork loopback;
    loopback.nAddress = inet_addr("127.0.0.1");
    loopback.nMask = inet_addr("255.0.0.0");
    struct Case {
        const char* pszName;
        std::vector<LocalNetwork> networks;
        const char* pszAddress;
        // A port of its own: the router still holds the other case's, for another address.
        unsigned nPort;
    };
    const Case cases[] = {
        {"a network holds the router", {loopback}, "127.0.0.1", 8499},
        {"no network holds the router", {}, "192.168.1.20", 8500},
    };
    SocketTesting::SetHostEntry(std::vector<std::uint32_t>{inet_addr("192.168.1.20")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SearchNetworks networks;
        networks.networks = c.networks;
        NetworkTesting::SetSearchNetworks(networks);

        ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor(CString(), c.nPort, true, "d")); }));

        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(m_pRouter->GetRequests("AddPortMapping").back(),
                  BuildAddPortMapping(Target(*m_pRouter), c.nPort, true, c.pszAddress, "d", false));
    }
}

// The look before found nothing there: a delete the router calls done removed nothing.
TEST_F(CommandChainTest, UnmapEndsAfterTheDeleteResult)
{
    m_pRouter->SetReply("DeletePortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"))));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(3074, false); }));

    EXPECT_EQ(LogText(), MapLogUpToDelete() + "No Existing Port Mappings Found.\r\n");
    EXPECT_TRUE(m_bSucceeded);
    ASSERT_EQ(ActionsOf(m_pRouter->GetRequests()),
              (std::vector<CString>{"GET", "GetSpecificPortMappingEntry", "DeletePortMapping"}));
    EXPECT_EQ(m_pRouter->GetRequests()[1].strText, BuildGetSpecificEntry(Target(*m_pRouter), 3074, false, false));
    EXPECT_EQ(m_pRouter->GetRequests()[2].strText, BuildDeletePortMapping(Target(*m_pRouter), 3074, false, false));
}

TEST_F(CommandChainTest, ListingReportsEachEntryUntilTheFault)
{
    ASSERT_TRUE(RunList());

    EXPECT_EQ(LogText(), DiscoveryLog() +
                             "Device Model: FakeGateway 1.0\r\n"
                             "Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n"
                             "Device Response For Mapping At Index[0]...\r\n"
                             "Client IP: 192.168.1.20\r\nPort: 8499\r\nProtocol: TCP\r\nLease Duration: Forever\r\n"
                             "Description: Program Description Here\r\nEnabled: 1\r\n\r\n"
                             "Sending Request for Next Port Map Entry...\r\n"
                             "Device Response For Mapping At Index[1]...\r\n"
                             "Client IP: 192.168.1.30\r\nPort: 3074\r\nProtocol: UDP\r\nLease Duration: 3600\r\n"
                             "Description: Console\r\nEnabled: 0\r\n\r\n"
                             "Sending Request for Next Port Map Entry...\r\n"
                             "End of List\r\n");
    EXPECT_TRUE(m_bSucceeded);
    const std::vector<CString> listing = m_pRouter->GetRequests("GetGenericPortMappingEntry");
    ASSERT_EQ(listing.size(), 3u);
    for (unsigned nIndex = 0; nIndex < 3; ++nIndex)
        EXPECT_EQ(listing[nIndex], BuildGetGenericEntry(Target(*m_pRouter), nIndex, false));
    EXPECT_EQ(m_controlPoint.GetCommandState().nListIndex, 2u);
}

TEST_F(CommandChainTest, ListingAfterUnmapRunsAsUsual)
{
    ASSERT_TRUE(RunUnmap());
    ASSERT_TRUE(RunList());
    EXPECT_NE(LogText().str().find("Index[1]"), std::string::npos);
    EXPECT_EQ(LogText().str().rfind("End of List\r\n"), static_cast<std::size_t>(LogText().GetLength() - 13));
}

TEST_F(CommandChainTest, EachCommandReplacesTheLogAndSearchesAgain)
{
    ASSERT_TRUE(RunMap());
    ASSERT_TRUE(RunUnmap());

    EXPECT_EQ(LogText(), MapLogUpToDelete() + "No Existing Port Mappings Found.\r\n");
    ASSERT_EQ(m_pResponder->GetSearches().size(), 2u);
}

TEST_F(CommandChainTest, RefusedPostIsSentAgainAsMPostWithTheSameBody)
{
    m_pRouter->SetReply("DeletePortMapping", 0, Reply(HttpReply("HTTP/1.1 405 Method Not Allowed", "")));

    ASSERT_TRUE(RunUnmap());

    const std::vector<CString> deletes = m_pRouter->GetRequests("DeletePortMapping");
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0], BuildDeletePortMapping(Target(*m_pRouter), 8499, true, false));
    EXPECT_EQ(deletes[1], BuildDeletePortMapping(Target(*m_pRouter), 8499, true, true));
    const std::string& mpost = deletes[1].str();
    EXPECT_EQ(mpost.rfind("M-POST /ctl/IPConn HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(mpost.find("\r\nMAN: \"http://schemas.xmlsoap.org/soap/envelope/\"; ns=01\r\n01-SOAPACTION: "),
              std::string::npos);
    EXPECT_EQ(mpost.substr(mpost.find("<?xml")), deletes[0].str().substr(deletes[0].str().find("<?xml")));
}

TEST_F(CommandChainTest, GatewayAnsweringBeforeTheBodyIsInStillGetsTheNextRequestWhole)
{
    // Some firmware answers as soon as it has read the headers; the request is still being sent then.
    SendChunking::Limit(64);
    RouterReply early = Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714)));
    early.bAnswerAtHeaders = true;
    m_pRouter->SetReply("DeletePortMapping", early);

    ASSERT_TRUE(RunMap());

    EXPECT_EQ(LogText(), MapLogWithoutOldMapping(MapLogUpToDelete()));
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0],
              BuildAddPortMapping(Target(*m_pRouter), 8499, true, "192.168.1.20", "Program Description Here", false));
}

TEST_F(CommandChainTest, RefusedConnectionIsLoggedOnce)
{
    m_pRouter->StopListening();

    ASSERT_TRUE(RunMap());

    EXPECT_EQ(LogText(), DiscoveryLog() + "Failed Connecting to Device!\r\n");
    EXPECT_FALSE(m_bSucceeded);
}

TEST_F(CommandChainTest, AddressAndDescriptionAreSentEscapedWithTheirLength)
{
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "Tom & Jerry <2>")); }));

    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    const std::string& add = adds[0].str();
    EXPECT_NE(add.find(">Tom &amp; Jerry &lt;2&gt;</NewPortMappingDescription>"), std::string::npos) << add;
    const std::size_t nBody = add.find("\r\n\r\n\r\n") + 6;
    const std::size_t nLengthAt = add.find("Content-Length: ") + 16;
    EXPECT_EQ(std::stoul(add.substr(nLengthAt)), add.size() - nBody);
}
} // namespace
