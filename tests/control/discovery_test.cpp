// Discovery end to end in the private network: the search datagram, which answers lead
// on to the device, which are logged and passed over, and the start-up failures.
#include "protocol/discovery.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <cstring>
#include <string>

namespace {
// Runs commands against a fake router and search responder and checks the log and requests that
// result. A table pairs the answers to a search with the log they must give; the parameterised
// test fills in the router's address and port, queues the answers, runs an unmap and compares the
// whole log. The fixture makes the router close on GET, so a run that is led on ends right after
// the device request. Separate tests cover the datagram itself, a search without an answer, and
// socket failures.
struct DiscoveryCase {
    const char* pszName;
    // Answers sent for the search, in order; "{url}" stands for what follows "http://"
    // in the fake gateway's own location, "{port}" for its port.
    std::vector<std::string> answers;
    // The log, with the same stand-ins.
    const char* pszLog;
};

// What the log holds while no answer has come.
const char kSearching[] = "Starting UPNP Device Search...\r\n";
// The whole log of a run whose answer led on. Its first line must stay the same text as
// kSearching, since TooManyIgnoredAnswers skips exactly that many characters.
const char kLedOn[] = "Starting UPNP Device Search...\r\n"
                      "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
                      "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n";
const char kGood[] = "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                     "LOCATION: http://{url}\r\n\r\n";

// Builds an answer of exactly nLength bytes that names the service, with the filler in a header of
// its own and the tail at the very end. The head takes 76 bytes, so a 42-byte tail and nLength
// 5000 give 4882 filler bytes. nLength must not be less than head and tail together: the unsigned
// subtraction would wrap to a huge count.
std::string Padded(const std::string& tail, std::size_t nLength)
{
    const std::string head = "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\nX-PAD: ";
    return head + std::string(nLength - head.size() - tail.size(), 'p') + tail;
}

// More answers without the service than a search logs, then a good one.
DiscoveryCase TooManyIgnoredAnswers()
{
    // Static because the case keeps a bare pointer to this text; a local string would be gone
    // before the test reads it.
    static const std::string log = [] {
        std::string text = kSearching;
        for (int i = 0; i < 20; ++i)
            text += "No Router Devices found in UPNP Response.\r\n";
        // Of the 25 answers without the service, 20 get a line, the next gets this closing line
        // and the last four get none. The start line is already in the text, so it is cut from the
        // front of kLedOn.
        return text + "Further Answers Ignored.\r\n" + (kLedOn + std::strlen(kSearching));
    }();
    DiscoveryCase testCase{"OnlyTwentyIgnoredAnswersAreLogged", {}, log.c_str()};
    for (int i = 0; i < 25; ++i)
        testCase.answers.push_back("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://127.0.0.1:1/x.xml\r\n\r\n");
    // Comes after logging has stopped, to show that answers are still read then.
    testCase.answers.push_back(kGood);
    return testCase;
}

// The padded answer is built one byte over 4096 because the six characters of "{port}" shrink to
// five digits. Cases with a zero byte in an answer need the s suffix: a plain literal would end at
// that byte when turned into a std::string, and the part under test would be lost.
std::vector<DiscoveryCase> DiscoveryCases()
{
    using namespace std::string_literals;
    // 4096 bytes once "{port}" is filled in with a 5-digit port; the URL ends at the last byte.
    const std::string exactly4096 = Padded("\r\nLOCATION: http://127.0.0.1:{port}/rootDesc.xml\r\n", 4096 + 1);
    // Where a bad answer is followed by kGood, the log tells the two outcomes apart: a passed-over
    // answer lets kGood lead on, while an unusable URL ends the command and kGood leaves no trace.
    return {
        {"FirstSuitableAnswerLeadsOn",
         {kGood, "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                 "LOCATION: http://127.0.0.1:1/second.xml\r\n\r\n"},
         kLedOn},
        {"AnswerWithoutTheServiceIsPassedOver",
         {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://127.0.0.1:1/root.xml\r\n\r\n", kGood},
         "Starting UPNP Device Search...\r\nNo Router Devices found in UPNP Response.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"AnswerWithoutUrlIsPassedOver",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n", kGood},
         "Starting UPNP Device Search...\r\nDevice URL not found.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"AnswerWithLinesEndedByLineFeedAloneHasNoUrl",
         {"HTTP/1.1 200 OK\nST: urn:schemas-upnp-org:service:WANIPConnection:1\nLOCATION: http://127.0.0.1:1/x.xml\n\n",
          kGood},
         "Starting UPNP Device Search...\r\nDevice URL not found.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"ServiceAndSchemeInAnyLetterCaseAndHeader",
         {"HTTP/1.1 200 OK\r\nUSN: uuid:1::URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1\r\nLocation: HTTP://{url}\r\n\r\n"},
         kLedOn},
        {"UrlBehindAZeroByteIsNotSeen",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\0LOCATION: http://{url}\r\n"s,
          kGood},
         "Starting UPNP Device Search...\r\nDevice URL not found.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"ServiceBehindAZeroByteIsSeen",
         {"HTTP/1.1 200 OK\r\nLOCATION: http://{url}\r\n\0ST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"s},
         kLedOn},
        {"DatagramOverTheReadSizeIsIgnoredSilently",
         {Padded("\r\nLOCATION: http://127.0.0.1:1/big.xml\r\n\r\n", 5000), kGood}, kLedOn},
        {"DatagramOfExactlyTheReadSizeIsReadWhole", {exactly4096}, kLedOn},
        {"AnswerNamingAnotherHostIsIgnored",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
          "LOCATION: http://127.0.0.2:{port}/rootDesc.xml\r\n\r\n",
          kGood},
         "Starting UPNP Device Search...\r\nUPNP Response Ignored: URL host is not the responding address.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"UnusableUrlEndsTheCommand",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
          "LOCATION: http://127.0.0.1:0/rootDesc.xml\r\n\r\n",
          kGood},
         "Starting UPNP Device Search...\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://127.0.0.1:0/rootDesc.xml\r\n"
         "Device URL response was not valid.\r\n"},
        // A URL that cannot be split must not skip the check of its host and end the search.
        {"HostlessUrlIsIgnored",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\nLOCATION: http://x/y\r\n\r\n",
          kGood},
         "Starting UPNP Device Search...\r\nUPNP Response Ignored: URL host is not the responding address.\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        {"UnsplittableUrlNamingTheSenderEndsTheCommand",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
          "LOCATION: http://127.0.0.1/rootDesc.xml\r\n\r\n",
          kGood},
         "Starting UPNP Device Search...\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://127.0.0.1/rootDesc.xml\r\n"
         "Device URL response was not valid.\r\n"},
        {"UrlWhoseSplitHostIsNotTheSenderEndsTheCommand",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
          "LOCATION: http://127.0.0.1/x:{port}/rootDesc.xml\r\n\r\n",
          kGood},
         "Starting UPNP Device Search...\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://127.0.0.1/x:{port}/rootDesc.xml\r\n"
         "Device URL response was not valid.\r\n"},
        {"UrlControlBytesAreShownAsQuestionMarks",
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
          "LOCATION: http://{url}\x1b[2J\x7f\r\n\r\n"},
         "Starting UPNP Device Search...\r\n"
         "A Router Device Responded with UPNP URL...\r\nhttp://{url}?[2J?\r\n"
         "Requested Device Info (Waiting on Response)...\r\nDevice Closed Port.\r\n"},
        TooManyIgnoredAnswers(),
    };
}

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as raw bytes.
void PrintTo(const DiscoveryCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class DiscoveryTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        // A skip or fatal failure in the base's SetUp returns from that function alone, so it has
        // to be asked for here before the router and responder are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        RouterReply closeAtOnce;
        closeAtOnce.bClose = true;
        m_pRouter->SetReply("GET", closeAtOnce);
        // Drops the answers the base has set up, so a test hears just the ones it adds.
        m_pResponder->ClearAnswers();
    }

    std::string Fill(std::string text) const
    {
        for (const auto& [pszStandIn, value] : {std::pair{"{url}", m_pRouter->GetDeviceUrl().str()},
                                                std::pair{"{port}", std::to_string(m_pRouter->GetPort())}}) {
            for (std::size_t nAt; (nAt = text.find(pszStandIn)) != std::string::npos;)
                text.replace(nAt, std::char_traits<char>::length(pszStandIn), value);
        }
        return text;
    }
};

// The parameter is added here and not in DiscoveryTest, so that the plain TEST_F tests can share
// that fixture.
class DiscoveryAnswerTest : public DiscoveryTest, public testing::WithParamInterface<DiscoveryCase> {
};

TEST_P(DiscoveryAnswerTest, LogsAndLeadsOnAsTheAnswersSay)
{
    // With a four-digit port the padded answer would come to 4095 bytes and no longer test the
    // limit.
    ASSERT_EQ(std::to_string(m_pRouter->GetPort()).size(), 5u) << "the 4096-byte answer assumes a 5-digit port";
    for (const std::string& answer : GetParam().answers)
        m_pResponder->AddAnswer(CString(Fill(answer)));

    ASSERT_TRUE(RunUnmap());

    EXPECT_EQ(LogText().str(), Fill(GetParam().pszLog));
    // None when the URL is refused, one GET when an answer leads on; a second would mean that two
    // answers were followed.
    EXPECT_LE(m_pRouter->GetRequests().size(), 1u);
}

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Answers, DiscoveryAnswerTest, testing::ValuesIn(DiscoveryCases()),
                         [](const testing::TestParamInfo<DiscoveryCase>& param) { return param.param.pszName; });

TEST_F(DiscoveryTest, SearchIsTheFixedDatagramFromASystemChosenPort)
{
    m_pResponder->AddAnswer(CString(Fill(kGood)));

    ASSERT_TRUE(RunUnmap());

    ASSERT_EQ(m_pResponder->GetSearches().size(), 1u);
    EXPECT_EQ(m_pResponder->GetSearches()[0], BuildSearchRequest());
    // The comparison above uses the program's own builder and would follow a change in it; the
    // fixed length would not.
    EXPECT_EQ(m_pResponder->GetSearches()[0].GetLength(), 130);
    EXPECT_NE(m_pResponder->GetLastSearcherPort(), 1900u);
}

TEST_F(DiscoveryTest, WithoutAnswerTheSearchWaitsAndTheNextCommandStartsAfresh)
{
    // Started directly and watched through the responder, because this command does not come to an
    // end that could be waited for.
    m_controlPoint.UnmapPort(8499, true);
    ASSERT_TRUE(RunUntil([&] { return m_pResponder->GetSearches().size() == 1; }));
    DrainEvents();
    EXPECT_EQ(LogText(), kSearching);

    m_controlPoint.ListMappings();
    ASSERT_TRUE(RunUntil([&] { return m_pResponder->GetSearches().size() == 2; }));
    DrainEvents();
    // One start line and not two: the second command cleared the log of the first.
    EXPECT_EQ(LogText(), kSearching);
    // The first command was replaced without being reported as ended, and the second is still
    // waiting.
    EXPECT_EQ(m_nEnded, 0);
}

TEST_F(DiscoveryTest, SocketLayerFailureIsAppendedToTheEarlierLog)
{
    m_pResponder->AddAnswer(CString(Fill(kGood)));
    ASSERT_TRUE(RunUnmap());
    // Copied before the second run, which must add its line to this text and not clear it as a
    // command that gets to search does.
    const CString earlier = LogText();

    SocketTesting::FailStartup(true);
    ASSERT_TRUE(RunUnmap());

    EXPECT_EQ(LogText(), earlier + "AfxSocketInit failed.\r\n");
    // The one search is from the first run; the failed command sent nothing.
    EXPECT_EQ(m_pResponder->GetSearches().size(), 1u);
}

TEST_F(DiscoveryTest, SocketCreationFailureEndsTheCommand)
{
    SocketTesting::FailCreate(true);

    ASSERT_TRUE(RunUnmap());

    // The start line is logged before the socket is made, so it is there although no datagram went
    // out.
    EXPECT_EQ(LogText(), CString(kSearching) + "Creating UPNP Socket Failed.\r\nUDP port 1900 is already in use.\r\n");
    EXPECT_TRUE(m_pResponder->GetSearches().empty());
}
} // namespace
