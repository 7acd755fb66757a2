// Bounds on a command's work over the scripted gateway: every exchange has a deadline,
// and a new command drops the earlier one's connection before anything of it shows.
#include "platform/clock.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <chrono>

namespace {
const char kDeadlineLine[] = "Device Did Not Answer Within 30 Seconds.\r\n";
// After the add was accepted, the forwarding stands whatever the look-up does.
const char kMadeLine[] = "The Port Mapping Is Made; Its Lease Could Not Be Read.\r\n";

const char kDeleting[] = "Device Model: FakeGateway 1.0\r\n"
                         "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n";
const char kAdding[] = "Device Model: FakeGateway 1.0\r\n"
                       "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n"
                       "No Existing Port Mappings Found.\r\n"
                       "Sent New Port Mapping (Waiting for Response)...\r\n";
const char kLookingUp[] = "Device Model: FakeGateway 1.0\r\n"
                          "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n"
                          "No Existing Port Mappings Found.\r\n"
                          "Sent New Port Mapping (Waiting for Response)...\r\n"
                          "Device Port Mapping Complete!\r\n"
                          "Requested Port Mapping Info (Waiting for Response)...\r\n";
const char kListing[] = "Device Model: FakeGateway 1.0\r\n"
                        "Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n";

struct SilenceCase {
    const char* pszName;
    bool bList;
    const char* pszSilentAction; // the request the gateway accepts and never answers
    const char* pszLogTail;      // the log after the description request
    std::size_t nRequests;
    const char* pszLastLine = kDeadlineLine;
    bool bSucceeds = false;
};

void PrintTo(const SilenceCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class SilentGatewayTest : public CCommandTest, public testing::WithParamInterface<SilenceCase> {
};

TEST_P(SilentGatewayTest, DeadlineClosesTheConnectionAndEndsTheCommand)
{
    const SilenceCase& testCase = GetParam();
    m_pRouter->SetReply(testCase.pszSilentAction, 0, RouterReply{});
    m_controlPoint.SetAnswerDeadlineMs(50);

    ASSERT_TRUE(testCase.bList ? RunList() : RunMap());

    EXPECT_EQ(LogText(), DiscoveryLog() + testCase.pszLogTail + testCase.pszLastLine);
    EXPECT_EQ(m_nEnded, 1);
    EXPECT_EQ(m_bSucceeded, testCase.bSucceeds);
    EXPECT_EQ(m_pRouter->GetRequests().size(), testCase.nRequests);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SilentGatewayTest,
    testing::Values(SilenceCase{"Description", false, "GET", "", 1},
                    SilenceCase{"Delete", false, "DeletePortMapping", kDeleting, 3},
                    SilenceCase{"Add", false, "AddPortMapping", kAdding, 4},
                    SilenceCase{"LookUp", false, "GetSpecificPortMappingEntry", kLookingUp, 5, kMadeLine, true},
                    SilenceCase{"Listing", true, "GetGenericPortMappingEntry", kListing, 2}),
    [](const testing::TestParamInfo<SilenceCase>& param) { return param.param.pszName; });

using CommandBoundsTest = CCommandTest;

// The waits as shipped, not shortened: a description nobody answers is asked for again
// after 2 s and after 4 s more, and the deadline ends the command 30 s after the request.
TEST_F(CommandBoundsTest, AtTheShippedWaitsASilentDescriptionIsAskedTwiceMoreAndEndsAtThirtySeconds)
{
    m_pRouter->SetReply("GET", RouterReply{});
    const auto started = SteadyNow();

    m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "d"));
    ASSERT_TRUE(TestLoop().RunUntil([&] { return m_nEnded > 0; }, 2 * CControlPoint::kAnswerDeadlineMs)) << LogText();
    DrainEvents();

    EXPECT_GE(SteadyNow() - started, std::chrono::milliseconds(CControlPoint::kAnswerDeadlineMs));
    EXPECT_EQ(LogText(), DiscoveryLog() + "No Answer in 2 Seconds; Asking Again...\r\n"
                                          "No Answer in 4 Seconds; Asking Again...\r\n" +
                             kDeadlineLine);
    EXPECT_EQ(m_pRouter->GetRequests("GET").size(), 3u);
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

TEST_F(CommandBoundsTest, EveryExchangeGetsTheWholeDeadlineAndNoneOutlivesTheCommand)
{
    // Each of the five exchanges is quick; were the deadline counted from the first
    // request, or left running after the end, this run or the wait behind it would show it.
    m_controlPoint.SetAnswerDeadlineMs(1000);
    ASSERT_TRUE(RunMap());
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

TEST_F(CommandBoundsTest, NewCommandDropsTheEarlierConnectionBeforeItsReplyArrives)
{
    EntryValues stale;
    stale.pszDescription = "Stale";
    const CString staleReply =
        HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(stale)));
    m_pRouter->SetReply("GetSpecificPortMappingEntry",
                        ChunkedReply(CutAt(staleReply, {static_cast<int>(staleReply.str().find("<NewInternalClient>"))})));
    m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "Program Description Here"));
    // The look before the delete, then the look-up after the add, whose reply is cut.
    ASSERT_TRUE(RunUntil([&] { return m_pRouter->GetRequests("GetSpecificPortMappingEntry").size() == 2; }));

    // Nobody answers the new search: whatever shows now would be the old command's.
    m_pResponder->ClearAnswers();
    m_controlPoint.ListMappings();
    DrainEvents();
    TestLoop().RunUntil([&] { return m_nEnded > 0; }, 200);

    EXPECT_EQ(LogText(), CString("Starting UPNP Device Search...\r\n"));
    EXPECT_EQ(m_nEnded, 0);
}
} // namespace
