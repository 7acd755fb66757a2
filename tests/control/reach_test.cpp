// Finding the router on whichever network the PC is on: the search on every network and
// to the gateways, the chosen address's network first, a router URL given by hand.
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "protocol/ipv4_text.h"
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <algorithm>
#include <cstddef>
#include <chrono>

namespace {
// Each loopback address stands for a network of its own.
LocalNetwork Network(const char* pszAddress, bool bMulticast = false)
{
    LocalNetwork network;
    ParseNetworkIpv4(pszAddress, network.nAddress);
    ParseNetworkIpv4("255.255.255.255", network.nMask);
    network.nInterfaceIndex = 1;
    network.bMulticast = bMulticast;
    return network;
}

std::uint32_t Address(const char* pszAddress)
{
    std::uint32_t nAddress = 0;
    ParseNetworkIpv4(pszAddress, nAddress);
    return nAddress;
}

std::ptrdiff_t Count(const std::vector<CString>& texts, const char* pszText)
{
    return std::count(texts.begin(), texts.end(), CString(pszText));
}

class ReachTest : public CCommandTest {
protected:
    void SetNetworks(std::vector<LocalNetwork> networks, std::vector<std::uint32_t> gateways = {})
    {
        SearchNetworks search;
        search.networks = std::move(networks);
        search.nMulticastSource = Address("127.0.0.1");
        search.gateways = std::move(gateways);
        NetworkTesting::SetSearchNetworks(search);
    }

    // A router on a loopback address of its own stands for a router on another network.
    // The Wine run does not reach servers on loopback addresses other than 127.0.0.1; the
    // choice itself is the same code on both systems.
    static void SkipWithoutOtherLoopbackAddresses()
    {
#ifdef _WIN32
        GTEST_SKIP() << "needs servers on 127.0.0.2 and 127.0.0.3";
#endif
    }

    // A second router on "network" 127.0.0.2, answering every search.
    void AddSecondRouter()
    {
        m_pSecond = std::make_unique<CScriptedRouter>("127.0.0.2");
        m_pSecondRouter = &m_pSecond->Http();
        m_pSecondResponder = &m_pSecond->Ssdp();
    }

    bool RunMapFor(const char* pszAddress)
    {
        return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor(pszAddress, 8499, true, "d")); });
    }

    std::unique_ptr<CScriptedRouter> m_pSecond;
    CFakeRouter* m_pSecondRouter = nullptr;
    CSsdpResponder* m_pSecondResponder = nullptr;
};

TEST_F(ReachTest, TheSearchAlsoLeavesFromEachOtherMulticastNetworkOnce)
{
    SetNetworks({Network("127.0.0.1", true), Network("127.0.0.2", true), Network("127.0.0.3", false)});

    ASSERT_TRUE(RunList());

    EXPECT_TRUE(m_bSucceeded);
    const std::vector<CString>& searchers = m_pResponder->GetSearchers();
    EXPECT_EQ(Count(searchers, "127.0.0.1"), 1);
    EXPECT_EQ(Count(searchers, "127.0.0.2"), 1);
    EXPECT_EQ(searchers.size(), 2u);
    // The same router answering on two networks is one router.
    EXPECT_EQ(LogText().str().find("Other Routers"), std::string::npos);
}

TEST_F(ReachTest, OneNetworkAndARouterThatAnswersAtOnceSeeASingleDatagram)
{
    SetNetworks({Network("127.0.0.1", true)}, {Address("127.0.0.1")});

    ASSERT_TRUE(RunMapFor("127.0.0.1"));

    EXPECT_EQ(m_pResponder->GetSearches().size(), 1u);
    EXPECT_EQ(LogText().Left(MapLogUpToDelete().GetLength()), MapLogUpToDelete());
}

TEST_F(ReachTest, TheChosenAddressesRouterLeadsAndTheOtherIsNamed)
{
    SkipWithoutOtherLoopbackAddresses();
    if (IsSkipped())
        return;
    AddSecondRouter();
    SetNetworks({Network("127.0.0.1"), Network("127.0.0.2")});
    struct Case {
        const char* pszChosen;
        CFakeRouter* pChosen;
        CFakeRouter* pOther;
    };
    for (const Case& c : {Case{"127.0.0.1", m_pRouter, m_pSecondRouter},
                          Case{"127.0.0.2", m_pSecondRouter, m_pRouter}}) {
        SCOPED_TRACE(c.pszChosen);
        const std::size_t nChosenBefore = c.pChosen->GetRequests().size();
        const std::size_t nOtherBefore = c.pOther->GetRequests().size();

        ASSERT_TRUE(RunMapFor(c.pszChosen));

        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(c.pChosen->GetRequests().size(), nChosenBefore + 6);
        EXPECT_EQ(c.pOther->GetRequests().size(), nOtherBefore);
        const CString expected = CString("Device Model: FakeGateway 1.0\r\n"
                                         "Other Routers Also Answered: http://") +
                                 c.pOther->GetDeviceUrl() + "\r\n"
                                 "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n";
        EXPECT_NE(LogText().str().find(expected.str()), std::string::npos) << LogText();
    }
}

TEST_F(ReachTest, ARouterOnAnotherNetworkLeadsWhenTheChosenNetworkStaysSilent)
{
    SkipWithoutOtherLoopbackAddresses();
    if (IsSkipped())
        return;
    m_pResponder->ClearAnswers();
    AddSecondRouter();
    SetNetworks({Network("127.0.0.1"), Network("127.0.0.2")});

    const auto start = SteadyNow();
    ASSERT_TRUE(RunMapFor("127.0.0.1"));
    const auto waited = SteadyNow() - start;

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_TRUE(m_pRouter->GetRequests().empty());
    // The user's choice stands: the mapping is for the address chosen.
    EXPECT_EQ(m_pSecondRouter->GetRequests("AddPortMapping").at(0),
              BuildAddPortMapping(SoapTarget{"/ctl/IPConn", "127.0.0.2", m_pSecondRouter->GetPort()}, 8499, true,
                                  "127.0.0.1", "d", false));
    EXPECT_NE(LogText().str().find("Device Model: FakeGateway 1.0\r\n"
                                   "IP 127.0.0.1 Is Not on the Router's Network; 127.0.0.2 Is.\r\n"
                                   "Deleteing"),
              std::string::npos)
        << LogText();
}

TEST_F(ReachTest, WithoutAnAddressTheMapIsForThePcsAddressOnTheRoutersNetwork)
{
    SkipWithoutOtherLoopbackAddresses();
    if (IsSkipped())
        return;
    m_pResponder->ClearAnswers();
    AddSecondRouter();
    SetNetworks({Network("127.0.0.1"), Network("127.0.0.2")});

    ASSERT_TRUE(RunMapFor(""));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pSecondRouter->GetRequests("AddPortMapping").at(0),
              BuildAddPortMapping(SoapTarget{"/ctl/IPConn", "127.0.0.2", m_pSecondRouter->GetPort()}, 8499, true,
                                  "127.0.0.2", "d", false));
    EXPECT_EQ(LogText().str().find("Is Not on the Router's Network"), std::string::npos);
}

TEST_F(ReachTest, AGatewayThatAnswersOnlyASearchSentToItIsFoundWithTheRepeat)
{
    SkipWithoutOtherLoopbackAddresses();
    if (IsSkipped())
        return;
    m_pResponder->ClearAnswers();
    CFakeRouter gatewayRouter("127.0.0.3");
    InstallWellBehavedGateway(gatewayRouter);
    CSsdpResponder gateway("127.0.0.3", true);
    gateway.AddAnswer(SsdpAnswer(gatewayRouter.GetDeviceUrl()));
    SetNetworks({Network("127.0.0.1", true)}, {Address("127.0.0.3")});

    ASSERT_TRUE(RunList());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_FALSE(gatewayRouter.GetRequests("GetGenericPortMappingEntry").empty());
    EXPECT_TRUE(m_pRouter->GetRequests().empty());
    // Only the repeat goes to the gateway: a search for each port-mapping service.
    ASSERT_EQ(gateway.GetSearches().size(), 5u);
    EXPECT_NE(gateway.GetSearches()[2].str().find("WANPPPConnection:1"), std::string::npos);
    EXPECT_NE(gateway.GetSearches()[4].str().find("dslforum-org:service:WANPPPConnection:1"), std::string::npos);
}

TEST_F(ReachTest, ARouterUrlGivenByHandIsReadWithoutASearch)
{
    m_controlPoint.SetReach(RouterReach{CString(), CString("http://") + m_pRouter->GetDeviceUrl()});

    ASSERT_TRUE(RunList());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(m_pResponder->GetSearches().empty());
    EXPECT_EQ(LogText().Left(200).str().rfind("Reading the Router Description Given...\r\nhttp://" +
                                                   m_pRouter->GetDeviceUrl().str() +
                                                   "\r\nRequested Device Info (Waiting on Response)...\r\n"
                                                   "Device Model: FakeGateway 1.0\r\n",
                                               0),
              0u)
        << LogText();
}

TEST_F(ReachTest, ARouterUrlThatDoesNotSplitEndsTheCommand)
{
    m_controlPoint.SetReach(RouterReach{CString(), "http://127.0.0.1/rootDesc.xml"});

    ASSERT_TRUE(RunUnmap());

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_TRUE(m_pRouter->GetRequests().empty());
    EXPECT_EQ(LogText(), "Reading the Router Description Given...\r\nhttp://127.0.0.1/rootDesc.xml\r\n"
                         "Device URL response was not valid.\r\n");
}
} // namespace
