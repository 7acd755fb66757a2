// Routers beyond the classic one, over real sockets: descriptions offering only the IGD
// v2 or the PPP service or none, control URLs in every form (relative, against a URL
// base, absolute on another port, on another host), and chunked replies.
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <string>

namespace {
// Commands run against a fake gateway whose replies are scripted first, and each outcome is judged
// by the complete log text, the success flag and the requests the gateway recorded.
// RouterVariantTest holds what the cases share: it plants a description and compares recorded SOAP
// requests with those the builders make. Three parameterized fixtures extend it, for the service
// offered, the form of the control URL and the chunked replies. Replies and search answers must be
// set before the run, since a run returns only once the command has ended.
constexpr char kIpV1[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr char kIpV2[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr char kPpp[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";

const char kModel[] = "Device Model: FakeGateway 2.0\r\n";
// Logs are compared character for character, so the spelling here is part of the expected text and
// can change only together with the text the command logs.
const char kDeleting[] = "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n";
const char kNoOld[] = "No Existing Port Mappings Found.\r\n";

// The log of a successful map from the delete's answer onward: nothing old to delete, the add
// accepted, the look-up, then the external address. Callers put the discovery, model and delete
// lines in front.
CString MapTail()
{
    return CString(kNoOld) + "Sent New Port Mapping (Waiting for Response)...\r\n"
                             "Device Port Mapping Complete!\r\n"
                             "Requested Port Mapping Info (Waiting for Response)...\r\n" +
           kDefaultLookupReport + kDefaultExternalAddressLines;
}

std::string Filled(std::string text, const char* pszStandIn, unsigned nValue)
{
    // The search starts over from the front after each replacement; it ends because decimal digits
    // can never form a new "{other}" or "{port}".
    for (std::size_t nAt; (nAt = text.find(pszStandIn)) != std::string::npos;)
        text.replace(nAt, std::char_traits<char>::length(pszStandIn), std::to_string(nValue));
    return text;
}

class RouterVariantTest : public CCommandTest {
protected:
    void Describe(const CString& description)
    {
        // Set without a call number, the reply holds for every GET, not just the first.
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", description)));
    }

    // The SOAP requests of a map run in the router's record, each compared with what the builders
    // make for the target: path, Host line, service type and Content-Length alike.
    static void ExpectMapRequests(const CFakeRouter& router, const SoapTarget& target)
    {
        std::vector<CString> soap;
        for (const RecordedRequest& request : router.GetRequests()) {
            if (request.strAction != "GET")
                soap.push_back(request.strText);
        }
        ASSERT_EQ(soap.size(), 5u);
        EXPECT_EQ(soap[0], BuildGetSpecificEntry(target, 8499, true, false));
        EXPECT_EQ(soap[1], BuildDeletePortMapping(target, 8499, true, false));
        EXPECT_EQ(soap[2], BuildAddPortMapping(target, 8499, true, "192.168.1.20", "Program Description Here", false));
        EXPECT_EQ(soap[3], BuildGetSpecificEntry(target, 8499, true, false));
        EXPECT_EQ(soap[4], BuildGetExternalAddress(target, false));
    }

    // The discovery lines for an answer whose location is http://<location>.
    static CString DiscoveryLogFor(const CString& location)
    {
        return "Starting UPNP Device Search...\r\n"
               "A Router Device Responded with UPNP URL...\r\nhttp://" + location + "\r\n"
               "Requested Device Info (Waiting on Response)...\r\n";
    }
};

// The parameter is the service type, used both in the description served and in the requests
// expected back.
class OfferedServiceTest : public RouterVariantTest, public testing::WithParamInterface<const char*> {
};

TEST_P(OfferedServiceTest, EveryRequestNamesTheServiceTheDescriptionOffers)
{
    Describe(DescriptionOffering(GetParam(), "/ctl/Conn"));

    ASSERT_TRUE(RunMap());

    // A service other than the classic one is announced on a line of its own, between the model
    // and the delete.
    EXPECT_EQ(LogText(), DiscoveryLog() + kModel + "Device Service: " + GetParam() + "\r\n" + kDeleting + MapTail());
    EXPECT_TRUE(m_bSucceeded);
    ExpectMapRequests(*m_pRouter, SoapTarget{"/ctl/Conn", "127.0.0.1", m_pRouter->GetPort(), GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Services, OfferedServiceTest, testing::Values(kIpV2, kPpp),
                         [](const testing::TestParamInfo<const char*>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, which rules out the service type with its colons. Whatever
                             // lacks "PPP" is named "IpV2", so a third service needs its own
                             // branch or two names would collide.
                             return std::string(param.param).find("PPP") != std::string::npos ? "Ppp" : "IpV2";
                         });

TEST_F(RouterVariantTest, ClassicServiceNeedsNoServiceLine)
{
    Describe(DescriptionOffering(kIpV1, "/ctl/Conn"));

    ASSERT_TRUE(RunMap());

    EXPECT_EQ(LogText(), DiscoveryLog() + kModel + kDeleting + MapTail());
    // The target is given no service type here, so the requests must match the one SoapTarget
    // holds by default.
    ExpectMapRequests(*m_pRouter, SoapTarget{"/ctl/Conn", "127.0.0.1", m_pRouter->GetPort()});
}

TEST_F(RouterVariantTest, DescriptionTheDeviceClosedBeforeItsEndTagIsComplete)
{
    const CString description = DescriptionOffering(kIpV2, "/ctl/Conn");
    // The last nine characters are cut off before HttpReply wraps the text, so the head is made
    // for the shortened body.
    RouterReply cut = Reply(HttpReply("HTTP/1.1 200 OK", description.Left(description.GetLength() - 9)));
    // With the end tag gone, the closing of the connection is what tells the client that no more
    // is coming.
    cut.bClose = true;
    m_pRouter->SetReply("GET", cut);

    ASSERT_TRUE(RunUnmap());

    EXPECT_EQ(LogText(), DiscoveryLog() + kModel + "Device Service: " + kIpV2 + "\r\n" + kDeleting + kNoOld);
    EXPECT_TRUE(m_bSucceeded);
}

TEST_F(RouterVariantTest, DescriptionWithoutAPortMappingServiceEndsTheCommand)
{
    Describe(DescriptionOffering("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1", "/ctl/CmnIfCfg"));

    // A true result means the command ended, not that it succeeded; m_bSucceeded tells that, and
    // it is false here.
    ASSERT_TRUE(RunMap());

    EXPECT_EQ(LogText(), DiscoveryLog() + "Device Offers No Port Mapping Service.\r\n");
    EXPECT_FALSE(m_bSucceeded);
    // The one request is the GET for the description: without a usable service no SOAP request may
    // follow.
    EXPECT_EQ(m_pRouter->GetRequests().size(), 1u);
}

struct UrlFormCase {
    const char* pszName;
    const char* pszDescriptionPath; // behind the gateway's port in the search answer
    // "{other}" stands for the port of a second gateway, "{port}" for the first one's.
    const char* pszControlUrl;
    const char* pszUrlBase;
    bool bToOtherPort;       // the SOAP requests must reach the second gateway
    const char* pszRequestPath; // null: nothing may be sent
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const UrlFormCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const UrlFormCase kUrlForms[] = {
    {"RelativeToTheDescriptionsFolder", "dev/desc.xml", "ctl/IPConn", "", false, "/dev/ctl/IPConn"},
    {"RelativeToAUrlBaseOnAnotherPort", "rootDesc.xml", "ctl/IPConn", "http://127.0.0.1:{other}/base/", true,
     "/base/ctl/IPConn"},
    {"AbsoluteOnAnotherPort", "rootDesc.xml", "http://127.0.0.1:{other}/ctl/IPConn", "", true, "/ctl/IPConn"},
    {"AbsoluteOnAnotherHost", "rootDesc.xml", "http://127.0.0.2:{port}/ctl/IPConn", "", false, nullptr},
    {"UrlBaseOnAnotherHost", "rootDesc.xml", "ctl/IPConn", "http://127.0.0.2:{port}/", false, nullptr},
};

class ControlUrlFormTest : public RouterVariantTest, public testing::WithParamInterface<UrlFormCase> {
protected:
    CString Fill(const char* pszText) const
    {
        return CString(Filled(Filled(pszText, "{other}", m_otherRouter.GetPort()), "{port}", m_pRouter->GetPort()));
    }

    // GoogleTest builds a new fixture for each case, so this gateway's record starts out empty
    // every time.
    CFakeRouter m_otherRouter;
};

TEST_P(ControlUrlFormTest, RequestsGoWhereTheUrlSaysOnItsOwnHostOnly)
{
    const UrlFormCase& test = GetParam();
    InstallWellBehavedGateway(m_otherRouter);
    CString location;
    location.Format("127.0.0.1:%u/%s", m_pRouter->GetPort(), test.pszDescriptionPath);
    // The answer already in place has to go first, or the search could lead to the usual
    // description address instead of this case's.
    m_pResponder->ClearAnswers();
    m_pResponder->AddAnswer(SsdpAnswer(location));
    Describe(DescriptionOffering(kIpV1, Fill(test.pszControlUrl), Fill(test.pszUrlBase)));

    ASSERT_TRUE(RunMap());

    if (test.pszRequestPath == nullptr) {
        EXPECT_EQ(LogText(), DiscoveryLogFor(location) + kModel + "Device Control URL Points to Another Host.\r\n");
        EXPECT_FALSE(m_bSucceeded);
        // The first gateway served its description and nothing more; the refusal comes before any
        // SOAP request is sent to either one.
        EXPECT_EQ(m_pRouter->GetRequests().size(), 1u);
        EXPECT_TRUE(m_otherRouter.GetRequests().empty());
        return;
    }
    EXPECT_EQ(LogText(), DiscoveryLogFor(location) + kModel + kDeleting + MapTail());
    EXPECT_TRUE(m_bSucceeded);
    const CFakeRouter& target = test.bToOtherPort ? m_otherRouter : *m_pRouter;
    ExpectMapRequests(target, SoapTarget{test.pszRequestPath, "127.0.0.1", target.GetPort()});
    // Only the description may have come from the first gateway. When it is the target itself, its
    // SOAP requests were counted above.
    if (test.bToOtherPort) {
        EXPECT_EQ(m_pRouter->GetRequests().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ControlUrlFormTest, testing::ValuesIn(kUrlForms),
                         [](const testing::TestParamInfo<UrlFormCase>& param) { return param.param.pszName; });

// Chunked replies: the decision sees the joined body, wherever chunks and segments fall.
struct ChunkedCase {
    const char* pszName;
    Command command;
    // "GET" stands for the description request; otherwise this is the name of the SOAP action
    // whose reply is replaced.
    const char* pszAction;
    int nCall; // -1: every call
    RouterReply reply;
    CString strLogAfterDescriptionRequest;
    bool bSucceeded;
};

void PrintTo(const ChunkedCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

// Gives the position of the first occurrence, moved on by nPlus. The marker must occur in the
// text: a failed find would turn into -1, which is no position to cut at.
int At(const CString& text, const char* pszMarker, int nPlus = 0)
{
    return static_cast<int>(text.str().find(pszMarker)) + nPlus;
}

// The chunked reply, its body cut at the markers (a chunk boundary in front of each),
// sent in TCP segments that also cut a size line and a chunk's line end.
RouterReply ChunkedAt(const char* pszStatusLine, const CString& body, std::vector<const char*> markers)
{
    std::vector<int> cuts;
    for (const char* pszMarker : markers)
        cuts.push_back(At(body, pszMarker));
    const CString text = ChunkedHttpReply(pszStatusLine, body, cuts);
    // The blank line takes four characters, so five lands behind the first digit of the chunk
    // size: "1a4" would arrive as "1" and "a4".
    const int nInFirstSizeLine = At(text, "\r\n\r\n", 5);
    // The next line end found is the size line's own, and one further falls between its CR and LF.
    // The last cut, 20 on, leaves a segment with that LF and the 19 characters behind it.
    const int nBetweenItsCrAndLf = static_cast<int>(text.str().find("\r\n", nInFirstSizeLine)) + 1;
    return ChunkedReply(CutAt(text, {nInFirstSizeLine, nBetweenItsCrAndLf, nBetweenItsCrAndLf + 20}));
}

std::vector<ChunkedCase> ChunkedCases()
{
    const char kMalformed[] = "Device Reply Malformed, Connection Closed.\r\n";
    const CString listing = "Device Model: FakeGateway 1.0\r\n"
                            "Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n"
                            "Device Response For Mapping At Index[0]...\r\n"
                            "Client IP: 192.168.1.20\r\nPort: 8499\r\nProtocol: TCP\r\nLease Duration: Forever\r\n"
                            "Description: Program Description Here\r\nEnabled: 1\r\n\r\n"
                            "Sending Request for Next Port Map Entry...\r\n";
    const CString lookupBody = SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments({}));
    // Written by hand because the chunking itself is wrong: "zz" is no hexadecimal number, so no
    // chunk length can be read.
    RouterReply badSize = Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<s:Envelope/>\r\n0\r\n\r\n");
    // The size 3 covers "<s:", and the chunk's line end must follow at once; an "E" stands there
    // instead.
    RouterReply dataTooLong = Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<s:Env\r\n");
    return {
        {"DescriptionCutInsideTheControlUrlAndTheModel", Command::Unmap, "GET", -1,
         ChunkedAt("HTTP/1.1 200 OK", DescriptionXml(), {"Gateway</modelName>", "Conn</controlURL><eventSubURL>"}),
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + kNoOld, true},
        {"LookUpCutInsideTheClientAndTheDescription", Command::Map, "GetSpecificPortMappingEntry", -1,
         ChunkedAt("HTTP/1.1 200 OK", lookupBody, {"168.1.20", "Description Here"}),
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + MapTail(), true},
        {"ListingEntryCutInsideItsValues", Command::List, "GetGenericPortMappingEntry", 0,
         ChunkedAt("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments({})),
                   {"TCP", "20</NewInternalClient>"}),
         listing + "Device Response For Mapping At Index[1]...\r\n"
                   "Client IP: 192.168.1.30\r\nPort: 3074\r\nProtocol: UDP\r\nLease Duration: 3600\r\n"
                   "Description: Console\r\nEnabled: 0\r\n\r\n"
                   "Sending Request for Next Port Map Entry...\r\n"
                   "End of List\r\n",
         true},
        {"DeleteFaultCutInsideItsCode", Command::Unmap, "DeletePortMapping", -1,
         ChunkedAt("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714), {"rrorCode>", "14</errorCode>"}),
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + kNoOld, true},
        {"AddRefusalWaitsForItsReasonInALaterChunk", Command::Map, "AddPortMapping", -1,
         ChunkedAt("HTTP/1.1 500 Internal Server Error", SoapFaultXml(718, "ConflictInMappingEntry"),
                   {"Body>", "718"}),
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + kNoOld +
             "Sent New Port Mapping (Waiting for Response)...\r\nDevice Port Mapping Failed!\r\n"
             "Router Error 718 (ConflictInMappingEntry): The port is taken by another mapping, or the router maps "
             "ports only to the computer that asks; choose another port or this computer's own address.\r\n"
             "Requested Port Mapping Info (Waiting for Response)...\r\n"
             "Port 8499 Is Forwarded to 192.168.1.20 Already.\r\n",
         false},
        {"SizeThatIsNoNumber", Command::Unmap, "DeletePortMapping", -1, badSize,
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + kMalformed, false},
        {"ChunkLongerThanItsSize", Command::Map, "GetSpecificPortMappingEntry", -1, dataTooLong,
         CString("Device Model: FakeGateway 1.0\r\n") + kDeleting + kNoOld +
             "Sent New Port Mapping (Waiting for Response)...\r\n"
             "Device Port Mapping Complete!\r\n"
             "Requested Port Mapping Info (Waiting for Response)...\r\n" +
             kMalformed,
         false},
    };
}

class ChunkedRouterReplyTest : public RouterVariantTest, public testing::WithParamInterface<ChunkedCase> {
};

TEST_P(ChunkedRouterReplyTest, IsJudgedOnItsJoinedBody)
{
    const ChunkedCase& test = GetParam();
    // A call number replaces that one reply only. The listing case uses 0, so the entry at index 1
    // and the end of the list come from the gateway's usual replies.
    if (test.nCall < 0)
        m_pRouter->SetReply(test.pszAction, test.reply);
    else
        m_pRouter->SetReply(test.pszAction, test.nCall, test.reply);

    ASSERT_TRUE(Run(test.command));

    EXPECT_EQ(LogText(), DiscoveryLog() + test.strLogAfterDescriptionRequest);
    EXPECT_EQ(m_bSucceeded, test.bSucceeded);
    EXPECT_EQ(m_nEnded, 1);
    // When the description itself is chunked, one cut falls right before "Conn", so the full path
    // shows that the pieces were joined before the URL was read.
    EXPECT_EQ(m_controlPoint.GetControlUrl(), "/ctl/IPConn");
}

INSTANTIATE_TEST_SUITE_P(Replies, ChunkedRouterReplyTest, testing::ValuesIn(ChunkedCases()),
                         [](const testing::TestParamInfo<ChunkedCase>& param) { return param.param.pszName; });
} // namespace
