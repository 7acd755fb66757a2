// Two or three routers on one LAN answering the same search: the one at the default
// gateway leads, else the one whose own connection is up, and a map whose add fails where
// the connection is down goes on at the next. Each loopback address is one device on the
// PC's network 127.0.0.0/8, and the test says which of them is the default gateway.
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "protocol/ipv4_text.h"
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/loopback_network.h"
#include "tests/support/router_replies.h"

#include <chrono>
#include <memory>

namespace {
constexpr char kGatewayAddress[] = "127.0.0.3";

class RouterChoiceTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
#ifdef _WIN32
        // The Wine run does not reach servers on loopback addresses other than 127.0.0.1;
        // the choice itself is the same code on both systems.
        GTEST_SKIP() << "needs servers on 127.0.0.2 to 127.0.0.4";
#endif
        // The fixture's own router stays silent; the devices of each test answer.
        m_pResponder->ClearAnswers();
        SetLoopbackLan(kGatewayAddress, true);
    }

    // A device on the LAN that answers the search; made in the order they answer.
    CScriptedRouter& AddDevice(const char* pszAddress)
    {
        m_devices.push_back(std::make_unique<CScriptedRouter>(pszAddress));
        return *m_devices.back();
    }

    static void SayConnection(CScriptedRouter& device, const char* pszStatus, const char* pszExternalAddress)
    {
        device.Http().SetReply("GetStatusInfo", Reply(StatusInfoReply(pszStatus)));
        device.Http().SetReply("GetExternalIPAddress", Reply(ExternalAddressReply(pszExternalAddress)));
    }

    bool RunMapTimed(std::chrono::steady_clock::duration& waited)
    {
        const auto start = SteadyNow();
        const bool bRan = RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("", 8499, true, "d")); });
        waited = SteadyNow() - start;
        return bRan;
    }

    static CString Url(CScriptedRouter& device) { return "http://" + device.Http().GetDeviceUrl(); }

    static std::vector<CString> Actions(CScriptedRouter& device)
    {
        std::vector<CString> actions;
        for (const RecordedRequest& request : device.Http().GetRequests())
            actions.push_back(request.strAction);
        return actions;
    }

    std::vector<std::unique_ptr<CScriptedRouter>> m_devices;
};

// A map's requests up to its add, and all of them once the add is accepted.
const std::vector<CString> kUpToAdd{"GET", "GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping"};
const std::vector<CString> kMapRequests{"GET", "GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping",
                                        "GetSpecificPortMappingEntry", "GetExternalIPAddress"};
const std::vector<CString> kStatusRequests{"GET", "GetStatusInfo", "GetExternalIPAddress"};

const CString kActionFailed = HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(501, "ActionFailed"));

std::vector<CString> Plus(std::vector<CString> texts, const std::vector<CString>& more)
{
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

TEST_F(RouterChoiceTest, TheGatewayAnsweringSecondLeadsAndTheOtherDeviceIsAskedNothing)
{
    if (IsSkipped())
        return;
    CScriptedRouter& mesh = AddDevice("127.0.0.2");
    CScriptedRouter& gateway = AddDevice(kGatewayAddress);

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(mesh.Http().GetRequests().empty());
    EXPECT_EQ(Actions(gateway), kMapRequests);
    EXPECT_EQ(gateway.Http().GetRequests("AddPortMapping").at(0),
              BuildAddPortMapping(SoapTarget{"/ctl/IPConn", kGatewayAddress, gateway.Http().GetPort()}, 8499, true,
                                  "127.0.0.1", "d", false));
    EXPECT_LT(waited, std::chrono::milliseconds(100));
    EXPECT_EQ(LogText().Left(400).str().rfind("Starting UPNP Device Search...\r\n"
                                              "A Router Device Responded with UPNP URL...\r\n" +
                                                  Url(gateway).str() + "\r\n"
                                                  "Requested Device Info (Waiting on Response)...\r\n"
                                                  "Device Model: FakeGateway 1.0\r\n"
                                                  "Other Routers Also Answered: " +
                                                  Url(mesh).str() + "\r\n"
                                                  "This Router Leads: It Is This PC's Default Gateway.\r\n"
                                                  "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n",
                                              0),
              0u)
        << LogText();
}

TEST_F(RouterChoiceTest, TheGatewayAnsweringFirstWaitsForNothingAndSaysWhyWhenOthersAnswered)
{
    if (IsSkipped())
        return;
    CScriptedRouter& gateway = AddDevice(kGatewayAddress);
    CScriptedRouter& mesh = AddDevice("127.0.0.2");

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_LT(waited, std::chrono::milliseconds(100));
    EXPECT_TRUE(mesh.Http().GetRequests().empty());
    EXPECT_EQ(Actions(gateway), kMapRequests);
    EXPECT_NE(LogText().str().find("Device Model: FakeGateway 1.0\r\n"
                                   "Other Routers Also Answered: " + Url(mesh).str() + "\r\n"
                                   "This Router Leads: It Is This PC's Default Gateway.\r\n"
                                   "Deleteing"),
              std::string::npos)
        << LogText();
}

TEST_F(RouterChoiceTest, AnotherDeviceAnsweringAloneLeadsAfterTheWaitAndIsAskedNothingMore)
{
    if (IsSkipped())
        return;
    CScriptedRouter& mesh = AddDevice("127.0.0.2");

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_EQ(Actions(mesh), kMapRequests);
    EXPECT_EQ(LogText().str().find("This Router Leads"), std::string::npos) << LogText();
}

TEST_F(RouterChoiceTest, WithTheGatewaySilentTheDeviceWhoseConnectionIsUpLeads)
{
    if (IsSkipped())
        return;
    struct Case {
        const char* pszName;
        const char* pszFirstStatus;
        const char* pszFirstAddress;
        const char* pszSecondStatus;
        const char* pszSecondAddress;
        const char* pszReason;
    } const cases[] = {
        {"down first", "Disconnected", "0.0.0.0", "Connected", "198.51.100.20",
         "This Router Leads: Its Internet Connection Is Up, with a Public Address."},
        {"behind another NAT first", "Connected", "192.168.0.2", "Connected", "198.51.100.20",
         "This Router Leads: Its Internet Connection Is Up, with a Public Address."},
        {"down first, the other behind another NAT", "Connected", "0.0.0.0", "Connected", "10.20.30.40",
         "This Router Leads: Its Internet Connection Is Up, Without a Public Address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_devices.clear();
        CScriptedRouter& first = AddDevice("127.0.0.2");
        CScriptedRouter& second = AddDevice("127.0.0.4");
        SayConnection(first, c.pszFirstStatus, c.pszFirstAddress);
        SayConnection(second, c.pszSecondStatus, c.pszSecondAddress);

        std::chrono::steady_clock::duration waited{};
        ASSERT_TRUE(RunMapTimed(waited));

        EXPECT_TRUE(m_bSucceeded);
        EXPECT_EQ(Actions(first), kStatusRequests);
        EXPECT_EQ(Actions(second), Plus(kStatusRequests, kMapRequests));
        EXPECT_EQ(first.Http().GetRequests("GetStatusInfo").at(0),
                  BuildGetStatusInfo(SoapTarget{"/ctl/IPConn", "127.0.0.2", first.Http().GetPort()}, false));
        EXPECT_GE(waited, std::chrono::milliseconds(100));
        EXPECT_NE(LogText().str().find("Starting UPNP Device Search...\r\n"
                                       "A Router Device Responded with UPNP URL...\r\n" + Url(second).str() + "\r\n"
                                       "Requested Device Info (Waiting on Response)...\r\n"
                                       "Device Model: FakeGateway 1.0\r\n"
                                       "Other Routers Also Answered: " + Url(first).str() + "\r\n" +
                                       c.pszReason + "\r\nDeleteing"),
                  std::string::npos)
            << LogText();
    }
}

TEST_F(RouterChoiceTest, ADeviceThatTellsNothingWithinTheWaitCountsAsUntold)
{
    if (IsSkipped())
        return;
    CScriptedRouter& silent = AddDevice("127.0.0.2");
    CScriptedRouter& down = AddDevice("127.0.0.4");
    // It takes the status request and never answers it.
    silent.Http().SetReply("GetStatusInfo", RouterReply{});
    SayConnection(down, "Disconnected", "0.0.0.0");

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    // Untold ranks above down: the silent one leads once the wait for its word is over.
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(Actions(down), kStatusRequests);
    EXPECT_EQ(Actions(silent), Plus({"GET", "GetStatusInfo"}, kMapRequests));
    EXPECT_NE(LogText().str().find("A Router Device Responded with UPNP URL...\r\n" + Url(silent).str() + "\r\n"),
              std::string::npos)
        << LogText();
    EXPECT_NE(LogText().str().find("This Router Leads: No Router Said Its Internet Connection Is Up.\r\n"),
              std::string::npos)
        << LogText();
}

TEST_F(RouterChoiceTest, AnAddRefusedWhereTheConnectionIsDownGoesOnAtTheNextDevice)
{
    if (IsSkipped())
        return;
    CScriptedRouter& first = AddDevice("127.0.0.2");
    CScriptedRouter& second = AddDevice("127.0.0.4");
    SayConnection(first, "Disconnected", "0.0.0.0");
    SayConnection(second, "Connected", "0.0.0.0");
    first.Http().SetReply("AddPortMapping", Reply(kActionFailed));

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(Actions(first), Plus(kStatusRequests, kUpToAdd));
    EXPECT_EQ(Actions(second), Plus(kStatusRequests, kMapRequests));
    EXPECT_EQ(m_outcome.router.strDescriptionUrl, Url(second)) << LogText();
    EXPECT_NE(LogText().str().find("This Router's Internet Connection Is Down; Trying the Next Router...\r\n"
                                   "A Router Device Responded with UPNP URL...\r\n" + Url(second).str() + "\r\n"
                                   "Requested Device Info (Waiting on Response)...\r\n"
                                   "Device Model: FakeGateway 1.0\r\n"
                                   "Other Routers Also Answered: " + Url(first).str() + "\r\n"
                                   "This Router Leads: No Router Said Its Internet Connection Is Up.\r\n"
                                   "Deleteing"),
              std::string::npos)
        << LogText();
}

TEST_F(RouterChoiceTest, AnAddRefusedWhereTheConnectionIsUpEndsTheCommandThere)
{
    if (IsSkipped())
        return;
    CScriptedRouter& first = AddDevice("127.0.0.2");
    CScriptedRouter& second = AddDevice("127.0.0.4");
    SayConnection(first, "Connected", "198.51.100.20");
    SayConnection(second, "Disconnected", "0.0.0.0");
    first.Http().SetReply("AddPortMapping", Reply(kActionFailed));

    std::chrono::steady_clock::duration waited{};
    ASSERT_TRUE(RunMapTimed(waited));

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(Actions(second), kStatusRequests);
    EXPECT_EQ(LogText().str().find("Trying the Next Router"), std::string::npos) << LogText();
}
} // namespace
