// A network known from an earlier run: its router asked at once and confirmed by its UDN
// before any SOAP, the search taking over when it is gone or another device answers there,
// a moved laptop that must not reach the old router, a damaged memory file set aside, and
// a gateway that answered alone leading without the first second's wait.
#include "control/log_texts.h"
#include "control/router_memory.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "protocol/ipv4_text.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_network.h"
#include "tests/support/router_replies.h"
#include "tests/support/scripted_gateway.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {
constexpr char kAddress[] = "127.0.0.1";

CString DescriptionOf(const char* pszUdn)
{
    std::string text = DescriptionXml().str();
    const std::string deviceType = "</deviceType>";
    text.insert(text.find(deviceType) + deviceType.size(), std::string("<UDN>") + pszUdn + "</UDN>");
    return CString(text.c_str());
}

// A gateway that speaks PCP and grants every mapping asked for.
void AnswerPcp(CScriptedGateway& gateway)
{
    gateway.SetScript([](const Bytes& request) -> std::vector<GatewayReply> {
        if (IsPcpAnnounce(request))
            return {{PcpReplyTo(request, 0, 0, 1200)}};
        if (IsPcpMap(request))
            return {{PcpReplyTo(request, 0, 7200, 1200, U16At(request, 40), 0xCB007105)}};
        return {};
    });
}

DefaultRoute RouteVia(const char* pszInterface, const char* pszLinkAddress)
{
    DefaultRoute route;
    route.strInterface = pszInterface;
    ParseNetworkIpv4(kAddress, route.nGateway);
    route.strLinkAddress = pszLinkAddress;
    return route;
}

class RememberedRouterTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
        SetLoopbackLan(kAddress);
        NetworkTesting::SetDefaultRoute(RouteVia("eth0", "02:00:5e:00:00:01"));
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOf("uuid:first-router"))));
    }

    void TearDown() override
    {
        NetworkTesting::SetDefaultRoute(std::nullopt);
        CCommandTest::TearDown();
    }

    bool Map()
    {
        m_lines.clear();
        return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor(kAddress, 8499, true, "d")); });
    }

    // The first run on the network: it searches and remembers the router that answered.
    void MapOnce()
    {
        ASSERT_TRUE(Map());
        ASSERT_TRUE(m_bSucceeded);
        ASSERT_FALSE(m_lines.empty());
        ASSERT_EQ(m_lines.front(), LogText::kSearchStarted);
    }

    // A second router on the network, and the search answered by it alone from now on.
    CFakeRouter& AnotherRouterAnswers(const char* pszUdn)
    {
        m_pOther = std::make_unique<CFakeRouter>();
        InstallWellBehavedGateway(*m_pOther);
        m_pOther->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOf(pszUdn))));
        m_pResponder->ClearAnswers();
        m_pResponder->AddAnswer(SsdpAnswer(m_pOther->GetDeviceUrl()));
        return *m_pOther;
    }

    bool Logged(const CString& line) const { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); }
    int SoapRequests(const CFakeRouter& router) const
    {
        return static_cast<int>(router.GetRequests().size()) - router.RequestCount("GET");
    }

    // A map on a network reached by route, where another router answers the search: it
    // searches as a first run does, and the router remembered gets nothing.
    void MapOnAnotherNetwork(const DefaultRoute& route)
    {
        NetworkTesting::SetDefaultRoute(route);
        CFakeRouter& other = AnotherRouterAnswers("uuid:second-router");
        const std::size_t nRequestsBefore = m_pRouter->GetRequests().size();
        ASSERT_TRUE(Map());

        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(m_lines.front(), LogText::kSearchStarted);
        EXPECT_EQ(m_pRouter->GetRequests().size(), nRequestsBefore);
        EXPECT_GT(SoapRequests(other), 0);
    }

    void OnLogLine(const CString& text, bool bReplace) override
    {
        CCommandTest::OnLogLine(text, bReplace);
        if (m_onLine)
            m_onLine(text);
    }

    std::unique_ptr<CFakeRouter> m_pOther;
    std::function<void(const CString&)> m_onLine;
};

TEST_F(RememberedRouterTest, AKnownRouterIsAskedAtOnceAndConfirmedByItsUdn)
{
    MapOnce();
    const std::vector<CString> firstLines = m_lines;
    EXPECT_TRUE(Logged(CString(LogText::kRouterResponded) + m_pRouter->GetDeviceUrl()));
    EXPECT_NE(FileBytes(RouterMemoryPath()).find("uuid:first-router"), std::string::npos);

    // The router no longer answers the search: the command needs it no more.
    m_pResponder->ClearAnswers();
    const std::size_t nSearchesBefore = m_pResponder->GetSearches().size();
    const int nRequestsBefore = static_cast<int>(m_pRouter->GetRequests().size());
    ASSERT_TRUE(Map());

    EXPECT_TRUE(m_bSucceeded);
    ASSERT_FALSE(m_lines.empty());
    EXPECT_EQ(m_lines.front(), CString(LogText::kRememberedRouter) + m_pRouter->GetDeviceUrl());
    EXPECT_FALSE(Logged(LogText::kSearchStarted));
    // After the one line in place of the search's, the run reads as the first did.
    const auto firstDescription = std::find(firstLines.begin(), firstLines.end(), LogText::kDescriptionRequested);
    ASSERT_NE(firstDescription, firstLines.end());
    EXPECT_EQ(std::vector<CString>(m_lines.begin() + 1, m_lines.end()),
              std::vector<CString>(firstDescription, firstLines.end()));
    // The description first, then the SOAP exchanges; the search went out all the same.
    const std::vector<RecordedRequest>& requests = m_pRouter->GetRequests();
    ASSERT_GT(static_cast<int>(requests.size()), nRequestsBefore + 1);
    EXPECT_EQ(requests[nRequestsBefore].strAction, "GET");
    EXPECT_EQ(requests[nRequestsBefore + 1].strAction, "GetSpecificPortMappingEntry");
    EXPECT_GT(m_pResponder->GetSearches().size(), nSearchesBefore);
}

TEST_F(RememberedRouterTest, AnotherDeviceAtTheKnownUrlGetsNoSoapAndTheSearchesAnswerLeads)
{
    MapOnce();
    m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOf("uuid:a-stranger"))));
    CFakeRouter& other = AnotherRouterAnswers("uuid:second-router");
    const int nSoapBefore = SoapRequests(*m_pRouter);
    ASSERT_TRUE(Map());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(Logged(LogText::kRememberedRouterChanged));
    EXPECT_TRUE(Logged(CString(LogText::kRouterResponded) + other.GetDeviceUrl()));
    EXPECT_EQ(SoapRequests(*m_pRouter), nSoapBefore);
    EXPECT_GT(SoapRequests(other), 0);
    // The memory now holds the router that served.
    const std::string memory = FileBytes(RouterMemoryPath());
    EXPECT_NE(memory.find("uuid:second-router"), std::string::npos);
    EXPECT_EQ(memory.find("uuid:first-router"), std::string::npos);
}

TEST_F(RememberedRouterTest, AKnownRouterThatIsGoneCostsOnlyItsConnection)
{
    MapOnce();
    m_pRouter->StopListening();
    CFakeRouter& other = AnotherRouterAnswers("uuid:second-router");
    ASSERT_TRUE(Map());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_lines.front(), CString(LogText::kRememberedRouter) + m_pRouter->GetDeviceUrl());
    EXPECT_TRUE(Logged(LogText::kRememberedRouterGone));
    EXPECT_TRUE(Logged(CString(LogText::kRouterResponded) + other.GetDeviceUrl()));
    EXPECT_NE(FileBytes(RouterMemoryPath()).find("uuid:second-router"), std::string::npos);
}

// The probe leaves after the remembered router's request, and still serves the command
// when that router is gone and a gateway answers PCP in its place.
TEST_F(RememberedRouterTest, AKnownRouterGoneLeavesTheLeadToAGatewayThatAnswersPcp)
{
    MapOnce();
    m_pRouter->StopListening();
    m_pResponder->ClearAnswers();
    CScriptedGateway& gateway = m_pScriptedRouter->Pcp();
    AnswerPcp(gateway);
    ASSERT_TRUE(Map());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_lines.front(), CString(LogText::kRememberedRouter) + m_pRouter->GetDeviceUrl());
    EXPECT_TRUE(Logged(LogText::kRememberedRouterGone));
    EXPECT_TRUE(Logged(CString(LogText::kGatewayRespondedPcp) + kAddress));
    EXPECT_FALSE(gateway.PcpMapRequests().empty());
}

// The gateway's address is the same; the network is not. Nothing reaches the old router.
TEST_F(RememberedRouterTest, AMovedLaptopSearchesAndSendsTheOldRouterNothing)
{
    const struct {
        const char* pszInterface;
        const char* pszLinkAddress;
    } kMoves[] = {
        {"eth0", "02:00:5e:00:00:99"},
        {"wlan0", "02:00:5e:00:00:01"},
        {"eth0", ""},
    };
    for (const auto& move : kMoves) {
        SCOPED_TRACE(std::string(move.pszInterface) + " " + move.pszLinkAddress);
        std::filesystem::remove(RouterMemoryPath());
        NetworkTesting::SetDefaultRoute(RouteVia("eth0", "02:00:5e:00:00:01"));
        m_pRouter = &m_pScriptedRouter->RestartHttp();
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOf("uuid:first-router"))));
        MapOnce();

        MapOnAnotherNetwork(RouteVia(move.pszInterface, move.pszLinkAddress));
    }
}

// Nothing has been sent to a gateway when a command starts on a network just joined: the
// system may not have its link-layer address yet. It has once the gateway answered, and
// the record is kept under it, so a network that shares only the gateway's address (and
// whose gateway is as yet unresolved) does not find it.
TEST_F(RememberedRouterTest, AGatewayResolvedOnlyDuringTheRunIsRememberedUnderItsLinkAddress)
{
    NetworkTesting::SetDefaultRoute(RouteVia("eth0", ""));
    m_onLine = [](const CString& line) {
        if (line == LogText::kSearchStarted)
            NetworkTesting::SetDefaultRoute(RouteVia("eth0", "02:00:5e:00:00:01"));
    };
    MapOnce();
    m_onLine = nullptr;
    const std::string memory = FileBytes(RouterMemoryPath());
    EXPECT_NE(memory.find("router eth0 127.0.0.1 02:00:5e:00:00:01 "), std::string::npos);
    EXPECT_EQ(memory.find("router eth0 127.0.0.1  "), std::string::npos);

    MapOnAnotherNetwork(RouteVia("eth0", ""));
}

// --router and a chosen address on another network keep their meaning: no memory is used.
TEST_F(RememberedRouterTest, AGivenRouterOrAnAddressElsewhereLeavesTheMemoryAlone)
{
    MapOnce();
    RouterReach reach;
    reach.strRouterUrl = "http://" + m_pRouter->GetDeviceUrl();
    m_controlPoint.SetReach(reach);
    ASSERT_TRUE(Map());
    EXPECT_EQ(m_lines.front(), CString(LogText::kRouterUrlGiven) + reach.strRouterUrl);

    m_controlPoint.SetReach(RouterReach{});
    m_lines.clear();
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "d")); }));
    EXPECT_EQ(m_lines.front(), LogText::kSearchStarted);
}

TEST_F(RememberedRouterTest, ADamagedMemoryIsSetAsideWithALineAndTheRunSearches)
{
    const struct {
        const char* pszCase;
        bool bLink;
        const char* pszText;
    } kDamages[] = {
        {"not the memory's text", false, "velmora-routers 1\nrouter eth0\n"},
        {"another program's file", false, "\x7f" "ELF"},
        {"a link to a file", true, "velmora-routers 1\n"},
    };
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.pszCase);
#ifdef _WIN32
        // Wine makes no symbolic links; the state file's own tests cover Windows' links.
        if (damage.bLink)
            continue;
#endif
        const std::filesystem::path path = RouterMemoryPath();
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        const std::filesystem::path target = path.parent_path().parent_path() / "elsewhere";
        std::ofstream(damage.bLink ? target : path, std::ios::binary) << damage.pszText;
        if (damage.bLink)
            std::filesystem::create_symlink(target, path);

        ASSERT_TRUE(Map());
        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(m_lines.front(), LogText::kSearchStarted);
        std::vector<std::filesystem::path> setAside;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            if (entry.path().filename().string().rfind("routers.damaged-", 0) == 0)
                setAside.push_back(entry.path());
        }
        ASSERT_EQ(setAside.size(), 1u);
        const std::u8string shown = setAside[0].u8string();
        EXPECT_TRUE(Logged(LogText::kRouterMemorySetAside +
                           CString(reinterpret_cast<const char*>(shown.data()), shown.size()) +
                           LogText::kRouterMemorySetAsideEnd));
        EXPECT_EQ(std::filesystem::is_symlink(setAside[0]), damage.bLink);
        if (damage.bLink) {
            EXPECT_EQ(FileBytes(target), damage.pszText);
        }
        // The router found is remembered in a file of its own again.
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_NE(FileBytes(path).find("uuid:first-router"), std::string::npos);
        std::filesystem::remove(target);
    }
}

TEST_F(RememberedRouterTest, AGatewayThatAnsweredAloneLeadsAtOnceTheNextTime)
{
    m_pResponder->ClearAnswers();
    CScriptedGateway& gateway = m_pScriptedRouter->Pcp();
    AnswerPcp(gateway);
    ASSERT_TRUE(Map());
    ASSERT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_lines.front(), LogText::kSearchStarted);
    EXPECT_NE(FileBytes(RouterMemoryPath()).find("gateway eth0 127.0.0.1"), std::string::npos);

    const std::size_t nSearchesBefore = m_pResponder->GetSearches().size();
    ASSERT_TRUE(Map());
    EXPECT_TRUE(m_bSucceeded);
    ASSERT_GE(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0], CString(LogText::kRememberedGateway) + kAddress);
    EXPECT_EQ(m_lines[1], CString(LogText::kGatewayRespondedPcp) + kAddress);
    // The search went out, to the group and to the gateway, and the gateway led before its
    // repeat a second later could.
    const std::vector<CString> searches(m_pResponder->GetSearches().begin() + nSearchesBefore,
                                        m_pResponder->GetSearches().end());
    EXPECT_EQ(searches.size(), 2u);
    for (const CString& search : searches)
        EXPECT_EQ(search.str().find("WANIPConnection:2"), std::string::npos);
}

// A gateway that leads at once waits a moment for its NAT-PMP answer, sent beside the PCP
// one, which says whether what PCP has no record of goes over NAT-PMP; one of PCP alone
// leads when the moment is over.
TEST_F(RememberedRouterTest, AGatewayThatLeadsAtOnceHearsWhetherItSpeaksNatPmp)
{
    m_pResponder->ClearAnswers();
    CScriptedGateway& gateway = m_pScriptedRouter->Pcp();
    AnswerPcp(gateway);
    ASSERT_TRUE(Map());
    const struct {
        const char* pszName;
        bool bNatPmp;
        bool bSucceeds;
    } cases[] = {
        {"PCP alone", false, false},
        {"PCP and NAT-PMP", true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        gateway.SetScript([&](const Bytes& request) -> std::vector<GatewayReply> {
            if (IsPcpAnnounce(request))
                return {{PcpReplyTo(request, 0, 0, 1200)}};
            if (!test.bNatPmp)
                return {};
            if (IsNatPmpExternalAddress(request))
                return {{NatPmpExternalAddressAnswer(0, 1200, 0xCB007105)}};
            if (IsNatPmpMap(request))
                return {{NatPmpMapReplyTo(request, 0, 1200, 0, 0)}};
            return {};
        });
        m_lines.clear();
        const auto start = SteadyNow();
        ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(9000, true); }));
        const auto waited = SteadyNow() - start;
        EXPECT_EQ(m_bSucceeded, test.bSucceeds);
        EXPECT_EQ(m_lines.at(0), CString(LogText::kRememberedGateway) + kAddress);
        EXPECT_EQ(m_lines.at(2), LogText::kNoPcpMappingKnown + CString("9000") +
                                     (test.bNatPmp ? LogText::kRemovingOverNatPmpEnd : LogText::kNoPcpMappingKnownEnd));
        if (test.bNatPmp)
            EXPECT_LT(waited, std::chrono::milliseconds(250));
        else
            EXPECT_GE(waited, std::chrono::milliseconds(250));
        EXPECT_LT(waited, std::chrono::milliseconds(1000));
    }
}
} // namespace
