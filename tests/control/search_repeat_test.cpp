// A search nobody answers at once: repeated after a second for every port-mapping
// service, a hint after four, late answers still taken; a router that answers at once
// sees one datagram, and a replaced search never repeats or hints.
#include "platform/clock.h"
#include "protocol/discovery.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <chrono>

namespace {
constexpr char kIpV2[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr char kPpp[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";
constexpr char kDslIp[] = "urn:dslforum-org:service:WANIPConnection:1";
constexpr char kDslPpp[] = "urn:dslforum-org:service:WANPPPConnection:1";
const char kSearching[] = "Starting UPNP Device Search...\r\n";
const char kHint[] = "No Router Has Answered Yet: check that UPnP is turned on in the router and that this PC is on "
                     "its network.\r\n";

class SearchRepeatTest : public CCommandTest {
protected:
    // Runs the loop for the time given, whatever happens meanwhile.
    void RunFor(std::chrono::milliseconds duration)
    {
        TestLoop().RunUntil([] { return false; }, static_cast<int>(duration.count()));
    }

    std::vector<CString> RepeatedSearches() const
    {
        return {BuildSearchRequest(),       BuildSearchRequest(),        BuildSearchRequest(kIpV2),
                BuildSearchRequest(kPpp), BuildSearchRequest(kDslIp), BuildSearchRequest(kDslPpp)};
    }
};

TEST_F(SearchRepeatTest, RouterAnsweringOnlyForPppIsFoundByTheRepeat)
{
    m_pResponder->ClearAnswers();
    m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl(), kPpp));
    m_pResponder->AnswerOnlySearchesFor(kPpp);
    m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOffering(kPpp, "/ctl/PPPConn"))));
    const auto started = SteadyNow();

    ASSERT_TRUE(RunUnmap());

    EXPECT_GE(SteadyNow() - started, std::chrono::seconds(1));
    EXPECT_EQ(m_pResponder->GetSearches(), RepeatedSearches());
    EXPECT_EQ(LogText(), DiscoveryLog() + "Device Model: FakeGateway 2.0\r\n"
                                          "Device Service: urn:schemas-upnp-org:service:WANPPPConnection:1\r\n"
                                          "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n"
                                          "No Existing Port Mappings Found.\r\n");
    EXPECT_TRUE(m_bSucceeded);
}

TEST_F(SearchRepeatTest, RouterAnsweringAtOnceSeesOneDatagram)
{
    ASSERT_TRUE(RunUnmap());
    const CString log = LogText();

    RunFor(std::chrono::milliseconds(1300));

    EXPECT_EQ(m_pResponder->GetSearches(), std::vector<CString>{BuildSearchRequest()});
    EXPECT_EQ(LogText(), log);
}

TEST_F(SearchRepeatTest, ReplacedSearchIsSilentAndALateAnswerStillLeadsOn)
{
    m_pResponder->ClearAnswers();
    m_controlPoint.UnmapPort(8499, true);
    ASSERT_TRUE(RunUntil([&] { return m_pResponder->GetSearches().size() == 1; }));
    // Read before the new command starts its hint's wait, which the clock may then reach exactly.
    const auto replaced = SteadyNow();
    m_controlPoint.ListMappings();

    ASSERT_TRUE(TestLoop().RunUntil([&] { return LogText().str().find("No Router") != std::string::npos; }, 6000));

    EXPECT_GE(SteadyNow() - replaced, std::chrono::seconds(4));
    std::vector<CString> searches = RepeatedSearches();
    searches.insert(searches.begin(), BuildSearchRequest());
    EXPECT_EQ(m_pResponder->GetSearches(), searches);
    EXPECT_EQ(LogText(), CString(kSearching) + kHint);
    EXPECT_EQ(m_nEnded, 0);

    m_pResponder->SendToLastSearcher(SsdpAnswer(m_pRouter->GetDeviceUrl()));
    ASSERT_TRUE(RunUntil([&] { return m_nEnded == 1; }));
    DrainEvents();

    const CString ledOn = CString(kSearching) + kHint + "A Router Device Responded with UPNP URL...\r\nhttp://" +
                          m_pRouter->GetDeviceUrl() + "\r\nRequested Device Info (Waiting on Response)...\r\n"
                                                      "Device Model: FakeGateway 1.0\r\n";
    EXPECT_EQ(LogText().Left(ledOn.GetLength()), ledOn);
    EXPECT_NE(LogText().str().find("End of List\r\n"), std::string::npos);
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pResponder->GetSearches().size(), searches.size());
}
} // namespace
