// Kept mappings heal: a quiet check finds a mapping the router lost and maps it again, and
// a restart the router announces, or a sleep of this PC, brings that check at once.
#include "control/log_texts.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "platform/socket.h"
#include "protocol/ipv4_text.h"
#include "tests/support/command_fixture.h"
#include "tests/support/loopback_network.h"
#include "tests/support/router_replies.h"

#include <atomic>
#include <memory>
#include <string>

namespace {
constexpr int kFarCheckMs = 600000;
constexpr int kTickMs = 50;

RouterReply LookUpNaming(const char* pszClient)
{
    EntryValues values;
    values.pszClient = pszClient;
    values.pszLease = "600";
    return Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(values))));
}

class KeptMappingTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
        m_pRouter->SetReply("GetSpecificPortMappingEntry", LookUpNaming("192.168.1.20"));
    }

    bool MapKept(int nCheckMs)
    {
        m_controlPoint.SetKeptCheckMs(nCheckMs, kTickMs);
        m_controlPoint.KeepMappingsAlive(true);
        const MappingRequest request{"192.168.1.20", 8499, true, "d", 600, CString(), CString()};
        return RunCommand([&] { m_controlPoint.MapPort(request); }) && m_controlPoint.KeptMappingCount() == 1;
    }

    int LookUps() const { return m_pRouter->RequestCount("GetSpecificPortMappingEntry"); }

    // Runs the loop this long, for what must not happen.
    static void RunFor(int nMilliseconds)
    {
        TestLoop().RunUntil([] { return false; }, nMilliseconds);
    }
};

struct CheckCase {
    const char* pszName;
    // The client the check's look-up names; nullptr: the router answers 714, no such entry.
    const char* pszClient;
    // What the check adds to the log.
    const char* pszLines;
};

const CheckCase kCheckCases[] = {
    {"InPlaceSaysNothing", "192.168.1.20", ""},
    {"ForgottenIsMappedAgain", nullptr,
     "The Router Lost the Port Mapping; Mapping It Again.\r\n"
     "Port Mapping Renewed: the router keeps it for 10 minutes.\r\n"},
    {"HeldForAnotherPcIsAskedForAgain", "192.168.1.30",
     "The Router Lost the Port Mapping; Mapping It Again.\r\n"
     "Port Mapping Renewed: the router keeps it for 10 minutes.\r\n"},
};

class KeptMappingCheck : public KeptMappingTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(KeptMappingCheck, LooksTheMappingUpAndMapsItOnlyWhenLost)
{
    const CheckCase& c = GetParam();
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 1,
                        c.pszClient ? LookUpNaming(c.pszClient)
                                    : Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714))));
    ASSERT_TRUE(MapKept(200));
    const CString mapLog = LogText();
    const int nAddsBefore = m_pRouter->RequestCount("AddPortMapping");

    // The check after it is the first that finds the mapping in place in every case.
    const int nLookUpsToNextCheck = c.pszClient && std::string(c.pszClient) == "192.168.1.20" ? 3 : 4;
    ASSERT_TRUE(RunUntil([&] { return LookUps() >= nLookUpsToNextCheck; })) << LogText();
    DrainEvents();

    EXPECT_EQ(LogText(), mapLog + c.pszLines);
    const bool bLost = *c.pszLines != '\0';
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), static_cast<std::size_t>(nAddsBefore + (bLost ? 1 : 0)));
    EXPECT_EQ(adds.back(), adds.front()) << "the same request as the map's";
    EXPECT_EQ(m_nEnded, 1) << "a check is no command of the user's";
}

INSTANTIATE_TEST_SUITE_P(Answers, KeptMappingCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.pszName); });

TEST_F(KeptMappingTest, AnUnansweredCheckSaysSoOnce)
{
    ASSERT_TRUE(MapKept(200));
    const CString mapLog = LogText();
    m_pRouter->StopListening();
    ASSERT_TRUE(RunUntil([&] { return LogText().str().find(LogText::kKeptUnanswered) != std::string::npos; }));
    // Retried after 4 s: no second line meanwhile.
    RunFor(500);
    EXPECT_EQ(LogText(), mapLog + "Failed Connecting to Device!\r\n" + LogText::kKeptUnanswered + "\r\n");
}

// This PC's only network, 127.0.0.0/8 with the router on it, as this address of its own.
void SetOwnAddress(const char* pszAddress)
{
    LocalNetwork network;
    ParseNetworkIpv4(pszAddress, network.nAddress);
    ParseNetworkIpv4("255.0.0.0", network.nMask);
    network.nInterfaceIndex = 1;
    SearchNetworks search;
    search.networks = {network};
    NetworkTesting::SetSearchNetworks(search);
}

// A new address on the router's network: the mapping of the former one is removed (the
// router still holds it) and the port mapped to the new one, with one line for the move.
TEST_F(KeptMappingTest, TheMappingFollowsThisPcsNewAddress)
{
    SetOwnAddress("127.0.0.2");
    m_pRouter->SetReply("GetSpecificPortMappingEntry", LookUpNaming("127.0.0.2"));
    m_controlPoint.SetKeptCheckMs(kFarCheckMs, kTickMs);
    m_controlPoint.KeepMappingsAlive(true);
    const MappingRequest request{"127.0.0.2", 8499, true, "d", 600, CString(), CString()};
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    const CString mapLog = LogText();
    const int nDeletes = m_pRouter->RequestCount("DeletePortMapping");

    SetOwnAddress("127.0.0.3");
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 1, LookUpNaming("127.0.0.2"));
    m_pRouter->SetReply("GetSpecificPortMappingEntry", LookUpNaming("127.0.0.3"));

    ASSERT_TRUE(RunUntil([&] { return LookUps() == 3; })) << LogText();
    DrainEvents();
    EXPECT_EQ(LogText(),
              mapLog + "This PC's Address on the Router's Network Is Now 127.0.0.3; Mapping the Port There.\r\n");
    EXPECT_EQ(m_pRouter->RequestCount("DeletePortMapping"), nDeletes + 1);
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    EXPECT_NE(adds.back().str().find("\">127.0.0.3</NewInternalClient>"), std::string::npos);
    const GrantedMapping* pKept = m_controlPoint.KeptGrant(8499, true);
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(pKept->strInternalAddress, "127.0.0.3");
}

// An SSDP NOTIFY as a router multicasts it, from one of the loopback addresses.
void SendNotify(const char* pszFrom, const char* pszNts, const char* pszBootId)
{
    CString notify("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: ");
    notify += pszNts;
    notify += "\r\nBOOTID.UPNP.ORG: ";
    notify += pszBootId;
    notify += "\r\n\r\n";
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, 0, pszFrom));
    ASSERT_TRUE(socket.SetMulticastInterface(*CSocketAddress::Parse("127.0.0.1")));
    const GroupEndpoint group = NotifyGroup();
    ASSERT_EQ(socket.SendTo(notify.GetString(), notify.GetLength(), *CSocketAddress::Parse(group.strAddress, group.nPort)),
              notify.GetLength());
}

struct NotifyCase {
    const char* pszName;
    const char* pszFrom;
    // Two NOTIFYs: their NTS and boot ID.
    const char* pszFirstNts;
    const char* pszFirstBootId;
    const char* pszSecondNts;
    const char* pszSecondBootId;
    bool bChecks;
};

const NotifyCase kNotifyCases[] = {
    {"AliveAfterByeBye", "127.0.0.1", "ssdp:byebye", "7", "ssdp:alive", "7", true},
    {"NewBootId", "127.0.0.1", "ssdp:alive", "7", "ssdp:alive", "8", true},
    {"SameBootIdAgain", "127.0.0.1", "ssdp:alive", "7", "ssdp:alive", "7", false},
    {"AnotherSender", "127.0.0.2", "ssdp:byebye", "7", "ssdp:alive", "8", false},
};

class KeptMappingNotify : public KeptMappingTest, public testing::WithParamInterface<NotifyCase> {};

TEST_P(KeptMappingNotify, TheKeptRoutersRestartBringsTheCheckAtOnce)
{
    const NotifyCase& c = GetParam();
#ifdef _WIN32
    // Wine sends from 127.0.0.1 whatever other loopback address the socket was bound to.
    if (std::string(c.pszFrom) != "127.0.0.1")
        GTEST_SKIP() << "no second loopback sender here";
#endif
    ASSERT_TRUE(MapKept(kFarCheckMs));
    const CString mapLog = LogText();
    const int nLookUps = LookUps();

    SendNotify(c.pszFrom, c.pszFirstNts, c.pszFirstBootId);
    RunFor(100);
    SendNotify(c.pszFrom, c.pszSecondNts, c.pszSecondBootId);

    if (c.bChecks) {
        ASSERT_TRUE(RunUntil([&] { return LookUps() == nLookUps + 1; })) << LogText();
        DrainEvents();
        EXPECT_EQ(LogText(), mapLog + LogText::kRouterRestarted + "\r\n");
    } else {
        RunFor(300);
        EXPECT_EQ(LookUps(), nLookUps);
        EXPECT_EQ(LogText(), mapLog);
    }
}

INSTANTIATE_TEST_SUITE_P(Notices, KeptMappingNotify, testing::ValuesIn(kNotifyCases),
                         [](const testing::TestParamInfo<NotifyCase>& param) { return std::string(param.param.pszName); });

// The tick's clocks: the steady one may run late (a timer that fired far later than asked),
// or the wall clock jump ahead of it (a suspended PC whose steady clock stood still).
TEST_F(KeptMappingTest, ALateTickOrAWallClockAheadBringsTheCheckAtOnce)
{
    for (const bool bSteadyLate : {false, true}) {
        SCOPED_TRACE(bSteadyLate ? "steady clock late" : "wall clock ahead");
        auto pAhead = std::make_shared<std::atomic<int>>(0);
        m_controlPoint.SleepDetector().SetClocks(
            [pAhead, bSteadyLate] {
                return SteadyNow() + std::chrono::minutes(bSteadyLate ? pAhead->load() : 0);
            },
            [pAhead, bSteadyLate] {
                return WallNow() + std::chrono::minutes(bSteadyLate ? 0 : pAhead->load());
            });
        ASSERT_TRUE(MapKept(kFarCheckMs));
        RunFor(200);
        const int nLookUps = LookUps();
        EXPECT_EQ(LogText().str().find(LogText::kSleepNoticed), std::string::npos);

        pAhead->store(30);

        ASSERT_TRUE(RunUntil([&] { return LookUps() > nLookUps; })) << LogText();
        EXPECT_NE(LogText().str().find(LogText::kSleepNoticed), std::string::npos);
    }
}
} // namespace
