// A device request with no byte of reply goes out again on a fresh connection, twice at
// most; and once the router made the forwarding, what goes unanswered after it leaves the
// map a success.
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <string>

namespace {
const char kAgainAfter2[] = "No Answer in 2 Seconds; Asking Again...\r\n";
const char kAgainAfter4[] = "No Answer in 4 Seconds; Asking Again...\r\n";
const char kLeaseUnread[] = "The Port Mapping Is Made; Its Lease Could Not Be Read.\r\n";
const char kAddressUnread[] = "The Port Mapping Is Made; Its External Address Could Not Be Read.\r\n";
const char kDeadlineLine[] = "Device Did Not Answer Within 30 Seconds.\r\n";
const char kLookingUp[] = "Requested Port Mapping Info (Waiting for Response)...\r\n";

// The waits shortened, the deadline well behind both.
class UnansweredRequestTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        m_controlPoint.SetRepeatWaits(RepeatWaits{50, 100});
        m_controlPoint.SetAnswerDeadlineMs(1000);
    }

    // The log of the same command run once with every request answered.
    std::string CleanLog(Command command)
    {
        EXPECT_TRUE(Run(command));
        m_bCleanSucceeded = m_bSucceeded;
        return LogText().str();
    }

    // The text with the lines put in just behind the first line that is the waiting line.
    static std::string WithLinesAfter(std::string text, const std::string& waitingLine, const char* pszLines)
    {
        const std::string::size_type nAt = text.find(waitingLine + "\r\n");
        EXPECT_NE(nAt, std::string::npos) << waitingLine;
        if (nAt != std::string::npos)
            text.insert(nAt + waitingLine.size() + 2, pszLines);
        return text;
    }

    bool m_bCleanSucceeded = false;

    // The log up to and including the look-up's waiting line.
    CString MapLogUpToLookUp() const
    {
        return MapLogUpToDelete() + "No Existing Port Mappings Found.\r\n"
                                    "Sent New Port Mapping (Waiting for Response)...\r\n"
                                    "Device Port Mapping Complete!\r\n" +
               kLookingUp;
    }
};

struct SwallowCase {
    const char* pszName;
    Command command;
    const char* pszAction;
    // The line the request's waiting ends with, which the repeat's line follows.
    const char* pszWaitingLine;
    // Requests for the action the command makes before the one swallowed, and after it.
    int nCallsFirst = 0;
    int nCallsAfter = 0;
};

void PrintTo(const SwallowCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class SwallowedRequestTest : public UnansweredRequestTest, public testing::WithParamInterface<SwallowCase> {
};

// The device reads the request and never answers it; the request sent again is answered.
TEST_P(SwallowedRequestTest, AskedAgainTheCommandEndsAsItWouldHave)
{
    const SwallowCase& testCase = GetParam();
    const std::string clean = CleanLog(testCase.command);
    const int nCallsBefore = m_pRouter->RequestCount(testCase.pszAction) + testCase.nCallsFirst;
    m_pRouter->SetReply(testCase.pszAction, nCallsBefore, RouterReply{});

    ASSERT_TRUE(Run(testCase.command));

    EXPECT_EQ(m_bSucceeded, m_bCleanSucceeded);
    EXPECT_EQ(LogText().str(), WithLinesAfter(clean, testCase.pszWaitingLine, kAgainAfter2));
    EXPECT_EQ(m_pRouter->RequestCount(testCase.pszAction), nCallsBefore + 2 + testCase.nCallsAfter);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    FirstOfEachKind, SwallowedRequestTest,
    testing::Values(
        SwallowCase{"Description", Command::Map, "GET", "Requested Device Info (Waiting on Response)..."},
        SwallowCase{"Delete", Command::Map, "DeletePortMapping",
                    "Deleteing Any Exising Mapped Port (Waiting for Response)..."},
        SwallowCase{"Add", Command::Map, "AddPortMapping", "Sent New Port Mapping (Waiting for Response)..."},
        // The look before the delete says no line of its own; the router holds the mapping
        // the clean run made, so it is the first look-up of the run.
        SwallowCase{"LookBefore", Command::Map, "GetSpecificPortMappingEntry", "Device Model: FakeGateway 1.0", 0, 1},
        SwallowCase{"LookUp", Command::Map, "GetSpecificPortMappingEntry",
                    "Requested Port Mapping Info (Waiting for Response)...", 1},
        SwallowCase{"ExternalAddress", Command::Map, "GetExternalIPAddress",
                    "Requested External Address (Waiting for Response)..."},
        SwallowCase{"UnmapDelete", Command::Unmap, "DeletePortMapping",
                    "Deleteing Any Exising Mapped Port (Waiting for Response)..."}),
    [](const testing::TestParamInfo<SwallowCase>& param) { return param.param.pszName; });

TEST_F(UnansweredRequestTest, SwallowedTwiceTheThirdSendIsAnswered)
{
    const std::string clean = CleanLog(Command::Map);
    m_pRouter->SetReply("AddPortMapping", 1, RouterReply{});
    m_pRouter->SetReply("AddPortMapping", 2, RouterReply{});

    ASSERT_TRUE(RunMap());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(LogText().str(), WithLinesAfter(clean, "Sent New Port Mapping (Waiting for Response)...",
                                              (std::string(kAgainAfter2) + kAgainAfter4).c_str()));
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 4);
}

// Two repeats and no more: the deadline from the first send ends the command, and nothing
// goes out after it.
TEST_F(UnansweredRequestTest, NeverAnsweredTheDeadlineEndsItAfterTwoRepeats)
{
    m_pRouter->SetReply("DeletePortMapping", RouterReply{});
    m_controlPoint.SetAnswerDeadlineMs(400);

    ASSERT_TRUE(RunMap());
    TestLoop().RunUntil([] { return false; }, 200);

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(LogText(), MapLogUpToDelete() + kAgainAfter2 + kAgainAfter4 + kDeadlineLine);
    EXPECT_EQ(m_pRouter->RequestCount("DeletePortMapping"), 3);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

// A reply that has begun arriving is waited for, not asked for again.
TEST_F(UnansweredRequestTest, AReplyBegunIsNotAskedAgain)
{
    const CString description = HttpReply("HTTP/1.1 200 OK", DescriptionXml());
    m_pRouter->SetReply("GET", ChunkedReply({description.Left(description.GetLength() / 3)}));
    m_controlPoint.SetAnswerDeadlineMs(400);

    ASSERT_TRUE(RunMap());

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(LogText(), DiscoveryLog() + kDeadlineLine);
    EXPECT_EQ(m_pRouter->RequestCount("GET"), 1);
}

// A command replaced before its wait is over takes its repeat with it.
TEST_F(UnansweredRequestTest, ACommandReplacedIsNotAskedAgain)
{
    m_pRouter->SetReply("DeletePortMapping", RouterReply{});
    m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "Program Description Here"));
    ASSERT_TRUE(RunUntil([&] { return m_pRouter->RequestCount("DeletePortMapping") == 1; }));

    m_pResponder->ClearAnswers();
    m_controlPoint.ListMappings();
    TestLoop().RunUntil([] { return false; }, 300);

    EXPECT_EQ(LogText(), CString("Starting UPNP Device Search...\r\n"));
    EXPECT_EQ(m_pRouter->RequestCount("DeletePortMapping"), 1);
}

struct MadeCase {
    const char* pszName;
    const char* pszAction;
    RouterReply reply;
    // What the log says after the request's waiting line, up to its end.
    CString strTail;
    MappingUnread nUnread;
};

void PrintTo(const MadeCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class MadeForwardingTest : public UnansweredRequestTest, public testing::WithParamInterface<MadeCase> {
};

// Once the router accepted the add, the map succeeds whatever follows; it says what it
// could not read.
TEST_P(MadeForwardingTest, TheMapSucceedsSayingWhatWasNotRead)
{
    const MadeCase& testCase = GetParam();
#ifdef _WIN32
    // Under Wine a reset reaches the socket as an orderly close, with no error to tell them apart.
    if (std::string(testCase.pszName).find("Reset") != std::string::npos)
        GTEST_SKIP() << "a reset reads as a close here";
#endif
    m_pRouter->SetReply(testCase.pszAction, testCase.reply);
    m_controlPoint.SetAnswerDeadlineMs(300);

    ASSERT_TRUE(RunMap());

    EXPECT_TRUE(m_bSucceeded);
    const bool bLookUp = testCase.nUnread == MappingUnread::Lease;
    const CString before = bLookUp ? MapLogUpToLookUp()
                                   : MapLogUpToLookUp() + kDefaultLookupReport +
                                         "Requested External Address (Waiting for Response)...\r\n";
    EXPECT_EQ(LogText(), before + testCase.strTail);
    const GrantedMapping& granted = m_controlPoint.GetGrantedMapping();
    EXPECT_EQ(granted.nExternalPort, 8499u);
    EXPECT_EQ(granted.nUnread, testCase.nUnread);
    EXPECT_EQ(TestLoop().TimerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheAdd, MadeForwardingTest,
    testing::Values(
        MadeCase{"LookUpStalls", "GetSpecificPortMappingEntry", RouterReply{},
                 CString(kAgainAfter2) + kAgainAfter4 + kLeaseUnread, MappingUnread::Lease},
        MadeCase{"LookUpRefused", "GetSpecificPortMappingEntry",
                 Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(501, "Action Failed"))),
                 CString("Device Port Mapping Info Failed!\r\n"
                         "Router Error 501 (Action Failed): The router could not carry out the request; try again, or "
                         "restart the router.\r\n") +
                     kLeaseUnread,
                 MappingUnread::Lease},
        MadeCase{"LookUpReset", "GetSpecificPortMappingEntry", ResetWithoutReply(),
                 CString("Device Connection Failed.\r\n") + kLeaseUnread, MappingUnread::Lease},
        MadeCase{"LookUpClosed", "GetSpecificPortMappingEntry", CloseWithoutReply(),
                 CString("Device Closed Port.\r\n") + kLeaseUnread, MappingUnread::Lease},
        MadeCase{"ExternalAddressStalls", "GetExternalIPAddress", RouterReply{},
                 CString(kAgainAfter2) + kAgainAfter4 + kAddressUnread, MappingUnread::ExternalAddress},
        MadeCase{"ExternalAddressReset", "GetExternalIPAddress", ResetWithoutReply(),
                 CString("Device Connection Failed.\r\n") + kAddressUnread, MappingUnread::ExternalAddress}),
    [](const testing::TestParamInfo<MadeCase>& param) { return param.param.pszName; });

// The front end's own time running out ends a made forwarding as a success, and nothing else.
TEST_F(UnansweredRequestTest, TimeUpEndsOnlyAMadeForwardingAsASuccess)
{
    m_pRouter->SetReply("AddPortMapping", RouterReply{});
    m_pRouter->SetReply("GetSpecificPortMappingEntry", RouterReply{});
    m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "Program Description Here"));
    ASSERT_TRUE(RunUntil([&] { return m_pRouter->RequestCount("AddPortMapping") == 1; }));
    EXPECT_FALSE(m_controlPoint.EndIfMade());
    EXPECT_EQ(m_nEnded, 0);

    m_pRouter->SetReply("AddPortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"))));
    ASSERT_TRUE(RunUntil([&] { return m_pRouter->RequestCount("GetSpecificPortMappingEntry") == 1; }));
    EXPECT_TRUE(m_controlPoint.EndIfMade());

    EXPECT_EQ(m_nEnded, 1);
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(LogText().str().ends_with(kLeaseUnread));
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nUnread, MappingUnread::Lease);
}
} // namespace
