// A pinhole in the IPv6 firewall of a scripted router on [::1]: what the firewall's status
// leads to, the refusals in words, the pinhole kept for a later unmap and named by a
// listing.
#include "control/mapping_store.h"
#include "platform/network_interfaces.h"
#include "protocol/discovery.h"
#include "protocol/upnp_names.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"
#include "tests/support/scripted_gateway.h"
#include "tests/support/ssdp_responder.h"
#include "tests/support/temp_state_folder.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {
const char kOk[] = "HTTP/1.1 200 OK";
const char kStatus500[] = "HTTP/1.1 500 Internal Server Error";

RouterReply FirewallStatus(const char* pszEnabled, const char* pszAllowed)
{
    return Reply(HttpReply(kOk, SoapResponseXml("GetFirewallStatus", CString("<FirewallEnabled>") + pszEnabled +
                                                                         "</FirewallEnabled><InboundPinholeAllowed>" +
                                                                         pszAllowed + "</InboundPinholeAllowed>")));
}

class PinholeTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
#ifdef _WIN32
        GTEST_SKIP() << "the Wine run serves loopback on 127.0.0.1 only";
#endif
        // ::1 is no address of an interface: the requests go out from the one the system picks.
        NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>{});
        m_pStateFolder = std::make_unique<CTempStateFolder>();
        m_pRouter6 = std::make_unique<CFakeRouter>("::1");
        m_pRouter6->SetReply("GET", Reply(HttpReply(kOk, DescriptionOffering(kFirewallServiceType, "/ctl/IP6FCtl"))));
        m_pRouter6->SetReply("GetFirewallStatus", FirewallStatus("1", "1"));
        m_pRouter6->SetReply("AddPinhole", Reply(HttpReply(kOk, SoapResponseXml("AddPinhole", "<UniqueID>7</UniqueID>"))));
        m_pRouter6->SetReply("DeletePinhole", Reply(HttpReply(kOk, SoapResponseXml("DeletePinhole"))));
    }
    void TearDown() override
    {
        NetworkTesting::SetLocalAddressesV6(std::nullopt);
        m_pStateFolder.reset();
        CCommandTest::TearDown();
    }

    CString RouterUrl() const
    {
        CString url;
        url.Format("http://[::1]:%u/rootDesc.xml", m_pRouter6->GetPort());
        return url;
    }
    bool MapPinhole()
    {
        m_controlPoint.SetReach(RouterReach{CString(), RouterUrl()});
        return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d")); });
    }
    bool UnmapPinhole()
    {
        m_controlPoint.SetReach(RouterReach{"::1", CString()});
        return RunCommand([&] { m_controlPoint.UnmapPort(8499, true); });
    }
    bool Logged(const char* pszLine) const
    {
        return std::find(m_lines.begin(), m_lines.end(), CString(pszLine)) != m_lines.end();
    }
    std::vector<PinholeRecord> StoredPinholes() const
    {
        CMappingStore store(MappingStorePath());
        store.Load(0);
        return store.GetState().pinholes;
    }

    std::unique_ptr<CFakeRouter> m_pRouter6;
    std::unique_ptr<CTempStateFolder> m_pStateFolder;
};

TEST_F(PinholeTest, OpensAPinholeForTheAddressForADayAndKeepsItsId)
{
    ASSERT_TRUE(MapPinhole());
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(Logged("Requested IPv6 Firewall Status (Waiting for Response)..."));
    EXPECT_TRUE(Logged("Pinhole Opened (ID 7)."));
    EXPECT_TRUE(Logged("The router keeps this forwarding for 1 day."));
    const auto adds = m_pRouter6->GetRequests("AddPinhole");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_NE(adds[0].str().find("\"string\">::1</InternalClient>"), std::string::npos);
    EXPECT_NE(adds[0].str().find("\"ui2\">8499</InternalPort>"), std::string::npos);
    EXPECT_NE(adds[0].str().find("\"ui4\">86400</LeaseTime>"), std::string::npos);
    EXPECT_NE(adds[0].str().find("Host: [::1]:"), std::string::npos);
    const auto pinholes = StoredPinholes();
    ASSERT_EQ(pinholes.size(), 1u);
    EXPECT_EQ(pinholes[0].nPinholeId, 7);
    EXPECT_EQ(pinholes[0].strInternal, "::1");
    EXPECT_EQ(pinholes[0].nPort, 8499);
}

struct RefusalCase {
    const char* pszName;
    std::function<void(CFakeRouter&)> script;
    bool bSucceeds;
    const char* pszLastLine;
    bool bAddSent;
};

void PrintTo(const RefusalCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class PinholeOutcomeTest : public PinholeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PinholeOutcomeTest, EndsAsTheFirewallSays)
{
    GetParam().script(*m_pRouter6);
    ASSERT_TRUE(MapPinhole());
    EXPECT_EQ(m_bSucceeded, GetParam().bSucceeds);
    ASSERT_FALSE(m_lines.empty());
    EXPECT_EQ(m_lines.back(), CString(GetParam().pszLastLine));
    EXPECT_EQ(m_pRouter6->RequestCount("AddPinhole") > 0, GetParam().bAddSent);
    EXPECT_EQ(StoredPinholes().empty(), !GetParam().bSucceeds || !GetParam().bAddSent);
}

INSTANTIATE_TEST_SUITE_P(
    Firewall, PinholeOutcomeTest,
    testing::Values(
        RefusalCase{"FirewallOff", [](CFakeRouter& router) { router.SetReply("GetFirewallStatus", FirewallStatus("0", "0")); },
                    true, "The Router's IPv6 Firewall Is Off: Port 8499 Is Already Reachable.", false},
        RefusalCase{"NoInboundPinholes",
                    [](CFakeRouter& router) { router.SetReply("GetFirewallStatus", FirewallStatus("1", "0")); }, false,
                    "The Router's IPv6 Firewall Allows No Inbound Pinholes.", false},
        RefusalCase{"NoFirewallService",
                    [](CFakeRouter& router) { router.SetReply("GET", Reply(HttpReply(kOk, DescriptionXml()))); }, false,
                    "Device Offers No IPv6 Firewall Control.", false},
        RefusalCase{"StatusFault",
                    [](CFakeRouter& router) {
                        router.SetReply("GetFirewallStatus", Reply(HttpReply(kStatus500, SoapFaultXml(501, "ActionFailed"))));
                    },
                    false,
                    "Router Error 501 (ActionFailed): The router could not carry out the request; try again, or "
                    "restart the router.",
                    false},
        RefusalCase{"NoIdInTheAnswer",
                    [](CFakeRouter& router) {
                        router.SetReply("AddPinhole", Reply(HttpReply(kOk, SoapResponseXml("AddPinhole", "<UniqueID>x</UniqueID>"))));
                    },
                    false, "Opening the Pinhole Failed!", true},
        RefusalCase{"PostRefusedThenMPost",
                    [](CFakeRouter& router) {
                        router.SetReply("AddPinhole", 0, Reply(HttpReply("HTTP/1.1 405 Method Not Allowed", CString())));
                    },
                    true, "The router keeps this forwarding for 1 day.", true}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.pszName); });

TEST_F(PinholeTest, TheRefusalOfAnotherPcsAddressIsSaidInWords)
{
    m_pRouter6->SetReply("AddPinhole", Reply(HttpReply(kStatus500, SoapFaultXml(606, "Action not authorized"))));
    ASSERT_TRUE(MapPinhole());
    EXPECT_FALSE(m_bSucceeded);
    ASSERT_GE(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[m_lines.size() - 2], CString("Opening the Pinhole Failed!"));
    EXPECT_EQ(m_lines.back().str().rfind("Router Error 606 (Action not authorized): The router opens pinholes only", 0), 0u);
}

TEST_F(PinholeTest, ALaterUnmapClosesThePinholeByItsIdAndForgetsIt)
{
    ASSERT_TRUE(MapPinhole());
    m_lines.clear();
    ASSERT_TRUE(UnmapPinhole());
    EXPECT_TRUE(m_bSucceeded);
    const auto deletes = m_pRouter6->GetRequests("DeletePinhole");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].str().find("\"ui2\">7</UniqueID>"), std::string::npos);
    EXPECT_TRUE(Logged("Pinhole Closed."));
    EXPECT_TRUE(StoredPinholes().empty());

    m_lines.clear();
    ASSERT_TRUE(UnmapPinhole());
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(m_pRouter6->RequestCount("DeletePinhole"), 1);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0],
              CString("No Pinhole Opened From This PC Is Known for Port 8499; It Closes by Itself When Its Lease Ends."));
}

TEST_F(PinholeTest, AListingNamesThePinholesThisPcOpened)
{
    ASSERT_TRUE(MapPinhole());
    m_controlPoint.SetReach(RouterReach{});
    ASSERT_TRUE(RunList());
    EXPECT_TRUE(m_bSucceeded);
    const CString log = LogText();
    const std::size_t nEnd = log.str().find("End of List");
    const std::size_t nPinholes = log.str().find("Pinholes This PC Opened:\r\n");
    ASSERT_NE(nEnd, std::string::npos);
    ASSERT_NE(nPinholes, std::string::npos);
    EXPECT_LT(nEnd, nPinholes);
    CString line;
    line.Format("ID 7: [::1]:8499 TCP at http://[::1]:%u/ctl/IP6FCtl, ", m_pRouter6->GetPort());
    EXPECT_NE(log.str().find(line.str(), nPinholes), std::string::npos);
}
} // namespace

namespace {
// Behind a shared IPv4 address the forwarding does not let anyone in; the PC's public
// IPv6 address may.
TEST_F(PinholeTest, ASharedExternalAddressPointsToThePcsPublicIpv6Address)
{
    LocalAddressV6 linkLocal{"fe80::1", 2, "eth0", false, false};
    LocalAddressV6 temporary{"2001:db8::7e3a", 2, "eth0", true, true};
    LocalAddressV6 stable{"2001:db8::10", 2, "eth0", false, true};
    NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>{linkLocal, temporary, stable});
    m_pRouter->SetReply("GetExternalIPAddress", Reply(ExternalAddressReply("100.64.7.9")));
    MappingRequest request;
    request.strAddress = "127.0.0.1";
    request.nPort = 8499;
    request.bTcp = false;
    request.strMapCommand = "velmora-cli map";
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    ASSERT_GE(m_lines.size(), 3u);
    EXPECT_EQ(m_lines[m_lines.size() - 2],
              CString("This PC Has the Public IPv6 Address 2001:db8::10: Map It to Be Reachable Over IPv6."));
    EXPECT_EQ(m_lines.back(), CString("Run velmora-cli map --udp --address 2001:db8::10 8499."));
}
} // namespace

namespace {
TEST_F(PinholeTest, AKeptPinholeIsRenewedAndOpenedAnewWhenTheRouterLostIt)
{
    m_pRouter6->SetReply("UpdatePinhole", 0, Reply(HttpReply(kStatus500, SoapFaultXml(704, "NoSuchEntry"))));
    m_pRouter6->SetReply("AddPinhole", 1, Reply(HttpReply(kOk, SoapResponseXml("AddPinhole", "<UniqueID>9</UniqueID>"))));
    m_controlPoint.KeepMappingsAlive(true);
    m_controlPoint.SetReach(RouterReach{CString(), RouterUrl()});
    MappingRequest request;
    request.strAddress = "::1";
    request.nPort = 8499;
    request.nLeaseSeconds = 8;
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    ASSERT_EQ(m_controlPoint.KeptMappingCount(), 1u);
    const CString mapLog = LogText();

    // The renewal comes at half the lease, never sooner than four seconds: two waits.
    const auto renewed = [&] { return LogText().str().find("Port Mapping Renewed") != std::string::npos; };
    ASSERT_TRUE(RunUntil(renewed) || RunUntil(renewed)) << LogText();
    EXPECT_EQ(LogText(), mapLog + "The Router Lost the Port Mapping; Mapping It Again.\r\n"
                                  "Port Mapping Renewed: the router keeps it for less than a minute.\r\n");
    EXPECT_EQ(m_pRouter6->RequestCount("AddPinhole"), 2);
    ASSERT_NE(m_controlPoint.GetGrantedMapping().Pinhole(), nullptr);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().Pinhole()->nPinholeId, 9);
    const auto pinholes = StoredPinholes();
    ASSERT_EQ(pinholes.size(), 1u);
    EXPECT_EQ(pinholes[0].nPinholeId, 9);

    // The release closes the pinhole the router holds now.
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.ReleaseMapping(request, m_controlPoint.GetGrantedMapping()); }));
    const auto deletes = m_pRouter6->GetRequests("DeletePinhole");
    ASSERT_EQ(deletes.size(), 1u) << LogText();
    EXPECT_NE(deletes[0].str().find("\"ui2\">9</UniqueID>"), std::string::npos);
    EXPECT_TRUE(StoredPinholes().empty());
}
} // namespace

namespace {
// The PCP reply to a MAP for an IPv6 address: a firewall maps the address to itself.
Bytes PcpV6ReplyTo(const Bytes& request, std::uint32_t nLifetime)
{
    Bytes reply = PcpReplyTo(request, 0, nLifetime, 1200, U16At(request, 40));
    std::copy(request.begin() + 8, request.begin() + 24, reply.begin() + 44);
    return reply;
}

// A gateway with UPnP off and PCP on, as on many CGNAT lines: only its IPv6 default
// gateway answers, over PCP.
class PcpPinholeTest : public PinholeTest {
protected:
    void SetUp() override
    {
        PinholeTest::SetUp();
        if (IsSkipped())
            return;
        NetworkTesting::SetDefaultGatewaysV6(std::vector<GatewayV6>{{"::1", 0}});
        m_pResponder->ClearAnswers();
        m_pGateway = std::make_unique<CScriptedGateway>("::1", nullptr);
        m_pGateway->SetScript([](const Bytes& request) -> std::vector<GatewayReply> {
            if (IsPcpAnnounce(request))
                return {{PcpReplyTo(request, 0, 0, 1200)}};
            if (IsPcpMap(request))
                return {{PcpV6ReplyTo(request, U32At(request, 4) == 0 ? 0 : 7200)}};
            return {};
        });
    }
    void TearDown() override
    {
        m_pGateway.reset();
        NetworkTesting::SetDefaultGatewaysV6(std::nullopt);
        PinholeTest::TearDown();
    }

    bool MapOverPcp()
    {
        m_controlPoint.SetReach(RouterReach{});
        return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d")); });
    }
    std::vector<PcpMappingRecord> StoredMappings() const
    {
        CMappingStore store(MappingStorePath());
        store.Load(0);
        return store.GetState().mappings;
    }

    std::unique_ptr<CScriptedGateway> m_pGateway;
};

TEST_F(PcpPinholeTest, AGatewayThatSpeaksPcpAloneMapsTheIpv6AddressAndALaterUnmapRemovesIt)
{
    ASSERT_TRUE(MapOverPcp());
    EXPECT_TRUE(m_bSucceeded) << LogText();
    EXPECT_NE(LogText().str().find("The Gateway Responded with PCP...\r\n::1\r\n"), std::string::npos);
    EXPECT_TRUE(Logged("External Address: ::1"));
    EXPECT_EQ(m_pRouter6->RequestCount("AddPinhole"), 0);
    const auto maps = m_pGateway->PcpMapRequests();
    ASSERT_EQ(maps.size(), 1u);
    // The client is the address mapped, the suggested external address IPv6's unspecified
    // one, and "permanent" a week.
    const Bytes loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(Bytes(maps[0].begin() + 8, maps[0].begin() + 24), loopback);
    EXPECT_EQ(Bytes(maps[0].begin() + 44, maps[0].begin() + 60), Bytes(16, 0));
    EXPECT_EQ(U32At(maps[0], 4), 604800u);
    auto mappings = StoredMappings();
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].strGateway, "::1");
    EXPECT_EQ(mappings[0].strInternal, "::1");

    // The listing names it with the pinholes.
    m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl()));
    ASSERT_TRUE(RunList());
    EXPECT_NE(LogText().str().find("Pinholes This PC Opened:\r\nPCP: [::1]:8499 TCP at ::1, "), std::string::npos)
        << LogText();

    // A later run goes straight to the gateway that made it, with its nonce.
    const std::size_t nRequestsBefore = m_pGateway->GetRequests().size();
    m_controlPoint.SetReach(RouterReach{"::1", CString()});
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(8499, true); }));
    EXPECT_TRUE(m_bSucceeded) << LogText();
    EXPECT_EQ(LogText().str().rfind("Removing the PCP Mapping This PC Made at the Gateway...\r\n::1\r\n", 0), 0u)
        << LogText();
    ASSERT_EQ(m_pGateway->GetRequests().size(), nRequestsBefore + 1);
    const Bytes& remove = m_pGateway->GetRequests().back();
    ASSERT_TRUE(IsPcpMap(remove));
    EXPECT_EQ(U32At(remove, 4), 0u);
    EXPECT_EQ(Bytes(remove.begin() + 24, remove.begin() + 36), Bytes(maps[0].begin() + 24, maps[0].begin() + 36));
    EXPECT_TRUE(StoredMappings().empty());
}

// The router the user names is the one asked: the gateways are not probed.
TEST_F(PcpPinholeTest, AGivenRouterUrlOpensAPinholeWithoutAskingOverPcp)
{
    m_controlPoint.SetReach(RouterReach{CString(), RouterUrl()});
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d")); }));
    EXPECT_TRUE(Logged("Pinhole Opened (ID 7)."));
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
}
} // namespace

namespace {
// Some routers answer the IPv4 search alone. The pinhole must still be asked for over
// IPv6, from the address it is for: at the IPv6 default gateway, on the port and path the
// IPv4 answer named.
TEST_F(PinholeTest, ARouterThatAnswersOverIpv4AloneIsAskedAtTheIpv6DefaultGateway)
{
    NetworkTesting::SetDefaultGatewaysV6(std::vector<GatewayV6>{{"::1", 0}});
    CString url;
    url.Format("127.0.0.1:%u/rootDesc.xml", m_pRouter6->GetPort());
    m_pResponder->ClearAnswers();
    m_pResponder->AddAnswer(SsdpAnswer(url, "urn:schemas-upnp-org:service:WANIPConnection:2"));
    m_controlPoint.SetReach(RouterReach{});
    const bool bRan = RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d")); });
    NetworkTesting::SetDefaultGatewaysV6(std::nullopt);
    ASSERT_TRUE(bRan);
    EXPECT_TRUE(m_bSucceeded) << LogText();
    // The IPv4 search is the one every command sends.
    ASSERT_FALSE(m_pResponder->GetSearches().empty());
    EXPECT_EQ(m_pResponder->GetSearches()[0], BuildSearchRequest());
    CString line;
    line.Format("A Router Device Responded with UPNP URL...\r\nhttp://%s\r\n"
                "The Router Answered Over IPv4 Alone: Asking It Over IPv6 at the Default Gateway...\r\n"
                "http://[::1]:%u/rootDesc.xml\r\n",
                url.str().c_str(), m_pRouter6->GetPort());
    EXPECT_NE(LogText().str().find(line.str()), std::string::npos) << LogText();
    EXPECT_TRUE(Logged("Pinhole Opened (ID 7)."));
    EXPECT_EQ(m_pRouter6->RequestCount("AddPinhole"), 1);
}
} // namespace

namespace {
// Where the IPv6 group is out of reach, the search goes to the IPv6 default gateway; its
// repeats name IGD v2's firewall too, for a router that answers only for what it offers.
TEST_F(PinholeTest, ARouterThatAnswersOnlyForItsFirewallIsFoundByTheRepeatAtTheGateway)
{
    NetworkTesting::SetDefaultGatewaysV6(std::vector<GatewayV6>{{"::1", 0}});
    m_pResponder->ClearAnswers();
    CSsdpResponder responder6("::1", true);
    responder6.AnswerOnlySearchesFor("ST:urn:schemas-upnp-org:service:WANIPv6FirewallControl:1\r\n");
    CString url;
    url.Format("[::1]:%u/rootDesc.xml", m_pRouter6->GetPort());
    responder6.AddAnswer(SsdpAnswer(url, "urn:schemas-upnp-org:service:WANIPv6FirewallControl:1"));
    m_controlPoint.SetReach(RouterReach{});
    const bool bRan = RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d")); });
    NetworkTesting::SetDefaultGatewaysV6(std::nullopt);
    ASSERT_TRUE(bRan) << LogText();
    EXPECT_TRUE(m_bSucceeded) << LogText();
    EXPECT_NE(LogText().str().find("A Router Device Responded with UPNP URL...\r\nhttp://" + url.str()),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(Logged("Pinhole Opened (ID 7)."));
    // The first search, as every command's, then the repeat's three.
    ASSERT_GE(responder6.GetSearches().size(), 4u);
    EXPECT_EQ(responder6.GetSearches()[0], BuildSearchRequestV6(kServiceType));
    EXPECT_EQ(responder6.GetSearches()[3], BuildSearchRequestV6(kFirewallServiceType));
}
} // namespace

namespace {
// The IPv6 search keeps the IPv4 search's rhythm: one repeat after a second, the IPv4
// search beside it included, the hint after four, and nothing more while it waits.
TEST_F(PinholeTest, AnUnansweredIpv6SearchIsRepeatedOnceAndThenHinted)
{
    NetworkTesting::SetDefaultGatewaysV6(std::vector<GatewayV6>{{"::1", 0}});
    m_pResponder->ClearAnswers();
    CSsdpResponder responder6("::1", true);
    m_controlPoint.SetReach(RouterReach{});
    m_controlPoint.MapPort(MapRequestFor("::1", 8499, true, "d"));
    const bool bHinted =
        TestLoop().RunUntil([&] { return LogText().str().find("No Router") != std::string::npos; }, 6000);
    TestLoop().RunUntil([] { return false; }, 1200);
    NetworkTesting::SetDefaultGatewaysV6(std::nullopt);
    ASSERT_TRUE(bHinted) << LogText();
    EXPECT_EQ(LogText(), CString("Starting UPNP Device Search...\r\n"
                                 "No Router Has Answered Yet: check that UPnP is turned on in the router and that "
                                 "this PC is on its network.\r\n"));
    const std::vector<CString> searchesV6{BuildSearchRequestV6(kServiceType), BuildSearchRequestV6(kServiceType),
                                          BuildSearchRequestV6(kIpV2ServiceType),
                                          BuildSearchRequestV6(kFirewallServiceType)};
    EXPECT_EQ(responder6.GetSearches(), searchesV6);
    EXPECT_EQ(m_pResponder->GetSearches(), (std::vector<CString>{BuildSearchRequest(), BuildSearchRequest()}));
    EXPECT_EQ(m_nEnded, 0);
}
} // namespace
