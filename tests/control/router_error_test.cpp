// What the user is told when the router says no, what its address on the internet is,
// and that text with non-ASCII letters and XML's special characters survives the trip.
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

namespace {
using RouterErrorTest = CCommandTest;

// Shared by Fault and by the test that cuts a fault reply into pieces.
const char kStatus500[] = "HTTP/1.1 500 Internal Server Error";

// Wraps a UPnP error in the HTTP 500 reply that SOAP uses for faults. The description goes in
// already escaped for XML: the 899 row passes "&amp;" and expects "&" in the log.
RouterReply Fault(int nCode, const char* pszDescription)
{
    return Reply(HttpReply(kStatus500, SoapFaultXml(nCode, pszDescription)));
}

// The log from the add's waiting line on, for a map whose delete found no old mapping.
CString LogFromTheAdd(const CString& log, const CString& upToDelete)
{
    // rfind with position 0 tests only the start of the text, so it works as "starts with". When
    // the log begins differently it is returned whole, and the caller's comparison then fails
    // showing everything that was logged.
    const CString prefix = upToDelete + "No Existing Port Mappings Found.\r\n";
    return log.str().rfind(prefix.str(), 0) == 0 ? log.Mid(prefix.GetLength()) : log;
}

// The line is kept without its line break; the tests add "\r\n" where they compare.
struct CodeCase {
    int nCode;
    const char* pszDescription;
    const char* pszLine;
};

// Other tests use kCodes[3], the 606 row, by its position, so a new row must not be put in before
// it. The codes must stay unique too, since they name the tests. The last row has a code without
// an explanation of its own: only the number and the router's text are expected, closed by a full
// stop.
const CodeCase kCodes[] = {
    {401, "Invalid Action", "Router Error 401 (Invalid Action): The router does not offer this action."},
    {402, "Invalid Args",
     "Router Error 402 (Invalid Args): The router did not accept the values sent; check the port and the address."},
    {501, "Action Failed",
     "Router Error 501 (Action Failed): The router could not carry out the request; try again, or restart the "
     "router."},
    {606, "Action not authorized",
     "Router Error 606 (Action not authorized): The router does not allow this: its UPnP settings forbid it, or the "
     "mapping belongs to another computer."},
    {713, "SpecifiedArrayIndexInvalid",
     "Router Error 713 (SpecifiedArrayIndexInvalid): The router holds no mapping at that place in its list."},
    {714, "NoSuchEntryInArray", "Router Error 714 (NoSuchEntryInArray): The router holds no such mapping."},
    {715, "WildCardNotPermittedInSrcIP",
     "Router Error 715 (WildCardNotPermittedInSrcIP): The router needs a mapping limited to one remote host."},
    {716, "WildCardNotPermittedInExtPort",
     "Router Error 716 (WildCardNotPermittedInExtPort): The router needs a definite external port."},
    {718, "ConflictInMappingEntry",
     "Router Error 718 (ConflictInMappingEntry): The port is taken by another mapping, or the router maps ports only "
     "to the computer that asks; choose another port or this computer's own address."},
    {724, "SamePortValuesRequired",
     "Router Error 724 (SamePortValuesRequired): The router needs the internal and the external port to be the "
     "same."},
    {725, "OnlyPermanentLeasesSupported",
     "Router Error 725 (OnlyPermanentLeasesSupported): The router accepts only mappings that do not expire."},
    {726, "RemoteHostOnlySupportsWildcard",
     "Router Error 726 (RemoteHostOnlySupportsWildcard): The router cannot limit a mapping to one remote host."},
    {727, "ExternalPortOnlySupportsWildcard",
     "Router Error 727 (ExternalPortOnlySupportsWildcard): The router cannot map a definite external port."},
    {728, "NoPortMapsAvailable",
     "Router Error 728 (NoPortMapsAvailable): The router's mapping table is full; remove mappings that are no longer "
     "needed and try again."},
    {729, "ConflictWithOtherMechanisms",
     "Router Error 729 (ConflictWithOtherMechanisms): Another of the router's features (a manual forwarding or a "
     "service of its own) already uses this port; choose another port."},
    {732, "WildCardNotPermittedInIntPort",
     "Router Error 732 (WildCardNotPermittedInIntPort): The router needs a definite internal port."},
    {899, "Vendor &amp; Model Specific", "Router Error 899 (Vendor & Model Specific)."},
};

class RouterErrorCodeTest : public CCommandTest, public testing::WithParamInterface<CodeCase> {
};

TEST_P(RouterErrorCodeTest, RefusedAddSaysWhyAfterItsFailureLine)
{
    m_pRouter->SetReply("AddPortMapping", Fault(GetParam().nCode, GetParam().pszDescription));

    ASSERT_TRUE(RunMap());

    // A public port another PC holds is looked up, to name that PC.
    const bool bHeld = GetParam().nCode == 718;
    EXPECT_EQ(LogFromTheAdd(LogText(), MapLogUpToDelete()),
              CString("Sent New Port Mapping (Waiting for Response)...\r\n"
                      "Device Port Mapping Failed!\r\n") + GetParam().pszLine + "\r\n" +
                  (bHeld ? "Requested Port Mapping Info (Waiting for Response)...\r\n"
                           "Port 8499 Is Forwarded to 192.168.1.20 Already.\r\n"
                         : ""));
    EXPECT_FALSE(m_bSucceeded);
    // The look before the delete, and the holder's look-up.
    EXPECT_EQ(m_pRouter->GetRequests("GetSpecificPortMappingEntry").size(), bHeld ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Codes, RouterErrorCodeTest, testing::ValuesIn(kCodes),
                         [](const testing::TestParamInfo<CodeCase>& param) {
                             // Gives names such as Code718, so a failing row can be told by its
                             // error code.
                             return "Code" + std::to_string(param.param.nCode);
                         });

// A reply may arrive in several reads, so the code must be parsed only once the body is complete.
// Acting on the first pieces would lose the code or read a shortened one.
TEST_F(RouterErrorTest, RefusalSplitBeforeItsCodeIsStillReadWhole)
{
    const CString fault = HttpReply(kStatus500, SoapFaultXml(728, "NoPortMapsAvailable"));
    // The first cut, at 12, falls right after "HTTP/1.1 500", inside the status line. The second
    // falls before "28</errorCode>", so the 7 of 728 arrives in one piece and the 28 in the next.
    m_pRouter->SetReply("AddPortMapping",
                        ChunkedReply(CutAt(fault, {12, static_cast<int>(fault.str().find("28</errorCode>"))})));

    ASSERT_TRUE(RunMap());

    EXPECT_NE(LogText().str().find("Device Port Mapping Failed!\r\nRouter Error 728 (NoPortMapsAvailable): "),
              std::string::npos)
        << LogText().str();
}

// On a router that cannot say what holds the port, a refused delete is a refusal; where the
// look-up found nothing there, nothing was there to delete.
TEST_F(RouterErrorTest, DeleteNotAllowedIsNotReadAsNoMapping)
{
    m_pRouter->AnswerUnheldLookUps(Fault(401, "Invalid Action"));
    m_pRouter->SetReply("DeletePortMapping", Fault(606, "Action not authorized"));
    const CString refusal = CString(kCodes[3].pszLine) + "\r\n";

    ASSERT_TRUE(RunUnmap());
    EXPECT_EQ(LogText(), MapLogUpToDelete() + refusal);
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(m_pRouter->GetRequests().size(), 3u);

    // The map goes on to the add, which tells whether the port can be had.
    ASSERT_TRUE(RunMap());
    EXPECT_EQ(LogText(), MapLogUpToDelete() + refusal +
                             "Sent New Port Mapping (Waiting for Response)...\r\n"
                             "Device Port Mapping Complete!\r\n"
                             "Requested Port Mapping Info (Waiting for Response)...\r\n" +
                             kDefaultLookupReport + kDefaultExternalAddressLines);
    EXPECT_TRUE(m_bSucceeded);

    // A port the look-up finds nothing on: the refusal removed nothing, as nothing was there.
    m_pRouter->AnswerUnheldLookUps(Fault(714, "NoSuchEntryInArray"));
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(9000, true); }));
    EXPECT_EQ(LogText(), MapLogUpToDelete() + "No Existing Port Mappings Found.\r\n");
    EXPECT_TRUE(m_bSucceeded);
}

// Error 714 means the mapping is already absent, which is what an unmap wants, so it counts as
// success and is logged in the plain words rather than as a router error.
TEST_F(RouterErrorTest, DeleteOfNoSuchEntryIsNoMappingForMapAndUnmap)
{
    // Set once without a position, the reply serves the deletes of both runs below.
    m_pRouter->SetReply("DeletePortMapping", Fault(714, "NoSuchEntryInArray"));

    ASSERT_TRUE(RunUnmap());
    EXPECT_EQ(LogText(), MapLogUpToDelete() + "No Existing Port Mappings Found.\r\n");
    EXPECT_TRUE(m_bSucceeded);

    ASSERT_TRUE(RunMap());
    // The missing mapping must not stop the map: exactly one add follows.
    EXPECT_EQ(m_pRouter->GetRequests("AddPortMapping").size(), 1u);
    EXPECT_EQ(LogText().str().find("Router Error"), std::string::npos);
    EXPECT_TRUE(m_bSucceeded);
}

// A fault at index 0 cannot be taken for the end of the entries, since none was read. The list is
// still closed with "End of List", but the reason follows it and the command fails.
TEST_F(RouterErrorTest, ListingRefusedAtItsFirstIndexSaysWhy)
{
    // The 0 ties this fault to the first listing request, unlike the form without a number used in
    // the next test.
    m_pRouter->SetReply("GetGenericPortMappingEntry", 0, Fault(606, "Action not authorized"));

    ASSERT_TRUE(RunList());

    EXPECT_EQ(LogText(), DiscoveryLog() +
                             "Device Model: FakeGateway 1.0\r\n"
                             "Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n"
                             "End of List\r\n" + kCodes[3].pszLine + "\r\n");
    EXPECT_FALSE(m_bSucceeded);
}

// Once entries have been read, a fault is taken as the end of the list even if its code is not
// 713. Here 501 comes after two entries, and the log must show no error line.
TEST_F(RouterErrorTest, AnyFaultAfterTheLastEntryIsTheListsEnd)
{
    // Without a position the fault does not displace the replies for the first two indexes: the
    // expected log still shows Index[1] before the end.
    m_pRouter->SetReply("GetGenericPortMappingEntry", Fault(501, "Action Failed"));

    ASSERT_TRUE(RunList());

    const std::string log = LogText().str();
    const std::string end = "Index[1]...\r\nClient IP: 192.168.1.30\r\nPort: 3074\r\nProtocol: UDP\r\n"
                            "Lease Duration: 3600\r\nDescription: Console\r\nEnabled: 0\r\n\r\n"
                            "Sending Request for Next Port Map Entry...\r\nEnd of List\r\n";
    // Guards the subtraction below: the sizes are unsigned, so a log shorter than the expected end
    // would wrap to a huge offset and make substr throw.
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
    EXPECT_TRUE(m_bSucceeded);
}

// One reply to the external address request, with the log text and the requests it must lead to.
struct ExternalCase {
    const char* pszName;
    RouterReply reply;
    const char* pszLines; // after the waiting line
    // Whether the warning about a non-public address must follow the lines above. It stays false
    // where no address was given at all.
    bool bWarned;
    // The external address requests in order, separated by spaces: "External" for a POST,
    // "M-External" for an M-POST.
    const char* pszRequests;
};

// Sets only the close flag, for a router that hangs up. The log then says that no address was
// given, with no router error after it, as there is no fault to quote.
RouterReply Closed()
{
    RouterReply reply;
    reply.bClose = true;
    return reply;
}

const char kWarning[] = "Warning: the router's own internet address is not public (double NAT or carrier-grade NAT): "
                        "this mapping alone does not make the port reachable from the internet.\r\n";

std::vector<ExternalCase> ExternalCases()
{
    const CString status405 = HttpReply("HTTP/1.1 405 Method Not Allowed", "");
    return {
        {"Public", Reply(ExternalAddressReply("203.0.113.9")), "External Address: 203.0.113.9\r\n", false, "External"},
        {"Private", Reply(ExternalAddressReply("192.168.178.2")), "External Address: 192.168.178.2\r\n", true,
         "External"},
        {"PrivateTen", Reply(ExternalAddressReply("10.0.0.138")), "External Address: 10.0.0.138\r\n", true, "External"},
        {"SharedCarrierGrade", Reply(ExternalAddressReply("100.72.14.3")), "External Address: 100.72.14.3\r\n",
         true, "External"},
        {"LinkLocal", Reply(ExternalAddressReply("169.254.7.7")), "External Address: 169.254.7.7\r\n", true,
         "External"},
        // No address at all: the router's own way out is down, which no NAT explains.
        {"Zero", Reply(ExternalAddressReply("0.0.0.0")),
         "External Address: 0.0.0.0\r\nThe Router's Internet Connection Looks Down: It Has No External Address.\r\n",
         false, "External"},
        {"Empty", Reply(ExternalAddressReply("")),
         "The Router's Internet Connection Looks Down: It Has No External Address.\r\n", false, "External"},
        {"NotAnAddress", Reply(ExternalAddressReply("unknown")),
         "External Address: unknown\r\nThe Router's Internet Connection Looks Down: It Has No External Address.\r\n",
         false, "External"},
        {"Fault", Fault(501, "Action Failed"),
         "External Address: not given by the router.\r\n"
         "Router Error 501 (Action Failed): The router could not carry out the request; try again, or restart the "
         "router.\r\n",
         false, "External"},
        {"Close", Closed(), "External Address: not given by the router.\r\n", false, "External"},
        {"ReplyWithoutTheValue", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetExternalIPAddress"))),
         "External Address: not given by the router.\r\n", false, "External"},
        {"RefusedInBothForms", Reply(status405),
         "Requested External Address (Waiting for Response)...\r\nExternal Address: not given by the router.\r\n"
         "Device Answered HTTP 405 Method Not Allowed.\r\n",
         false, "External M-External"},
    };
}

class ExternalAddressTest : public CCommandTest, public testing::WithParamInterface<ExternalCase> {
};

// The external address is only extra information: whatever the reply, the mapping has already been
// made, so the map must report success, and report its end once.
TEST_P(ExternalAddressTest, FollowsTheLookUpAndTheMapStillSucceeds)
{
    m_pRouter->SetReply("GetExternalIPAddress", GetParam().reply);

    ASSERT_TRUE(RunMap());

    const std::string log = LogText().str();
    // Only the tail of the log is compared, starting at the lookup report, so the lines before it
    // do not matter here.
    const std::string expected = std::string(kDefaultLookupReport) +
                                 "Requested External Address (Waiting for Response)...\r\n" + GetParam().pszLines +
                                 (GetParam().bWarned ? kWarning : "");
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_nEnded, 1);
    const std::vector<RecordedRequest>& requests = m_pRouter->GetRequests();
    CString externals;
    for (const RecordedRequest& request : requests) {
        // Rebuilds the row's notation from the recorded requests. The separator is left out before
        // the first one, so a refused POST followed by its retry gives "External M-External".
        if (request.strAction == "GetExternalIPAddress")
            externals += CString(externals.IsEmpty() ? "" : " ") +
                         (request.strText.str().rfind("M-POST", 0) == 0 ? "M-External" : "External");
    }
    EXPECT_EQ(externals, GetParam().pszRequests);
}

// The rows come from a function call made when the tests are registered, before any fixture
// exists, so the replies cannot depend on the router's port.
INSTANTIATE_TEST_SUITE_P(Replies, ExternalAddressTest, testing::ValuesIn(ExternalCases()),
                         [](const testing::TestParamInfo<ExternalCase>& param) { return param.param.pszName; });

// Follows one description through both directions: escaped when sent, unescaped when read back
// from the lookup and from the list, and the same text in the log each time.
TEST_F(RouterErrorTest, TextWithAccentsAndMarkupMakesTheRoundTrip)
{
    // The accented letter is given as its two UTF-8 bytes, C3 A9, so the test does not depend on
    // the encoding of the source file.
    const char kTyped[] = "Caf\xC3\xA9 & <b>";
    // What a router that stores the description gives back, once as bytes and once as references.
    EntryValues stored;
    stored.pszDescription = "Caf\xC3\xA9 &amp; &lt;b&gt;";
    m_pRouter->SetReply("GetSpecificPortMappingEntry",
                        Reply(HttpReply("HTTP/1.1 200 OK",
                                        SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(stored)))));
    EntryValues referenced;
    // Mixes decimal and hexadecimal references: &#233; must become the bytes C3 A9, &#x26; the
    // ampersand, and &#60; and &#62; the angle brackets.
    referenced.pszDescription = "Caf&#233; &#x26; &#60;b&#62;";
    m_pRouter->SetReply("GetGenericPortMappingEntry", 0,
                        Reply(HttpReply("HTTP/1.1 200 OK",
                                        SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(referenced)))));
    // The description's own texts are escaped too: the model line must read "Fast & Fine <2>", the
    // two values joined by a space.
    m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionXml("Fast &amp; Fine", "&lt;2&gt;"))));

    ASSERT_TRUE(RunMap(kTyped));
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    // The closing tag and the leading ">" pin the whole value, so text escaped twice, such as
    // "&amp;amp;", would not match.
    EXPECT_NE(adds[0].str().find(">Caf\xC3\xA9 &amp; &lt;b&gt;</NewPortMappingDescription>"), std::string::npos);
    EXPECT_NE(LogText().str().find("Device Model: Fast & Fine <2>\r\n"), std::string::npos) << LogText().str();
    EXPECT_NE(LogText().str().find("\r\nDescription: Caf\xC3\xA9 & <b>\r\n"), std::string::npos) << LogText().str();

    ASSERT_TRUE(RunList());
    // The list reads the entry written with references, yet must show the same line as the lookup,
    // which read plain bytes.
    EXPECT_NE(LogText().str().find("\r\nDescription: Caf\xC3\xA9 & <b>\r\n"), std::string::npos) << LogText().str();
}
} // namespace
