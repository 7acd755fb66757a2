// The reply decision table on its own: {request in flight, form, reply so far, verdict}.
// No socket and no namespace: every row, and every cut of a reply that arrives in parts.
#include "control/reply_judgement.h"
#include "protocol/device_reply.h"
#include "tests/support/router_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct JudgementCase {
    const char* pszName;
    RequestKind nKind;
    bool bMPost;
    CString reply;
    ReplyVerdict verdict;
};

void PrintTo(const JudgementCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const char kFault500[] = "HTTP/1.1 500 Internal Server Error";

CString Status405()
{
    return HttpReply("HTTP/1.1 405 Method Not Allowed", CString());
}
CString DeleteOk()
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"));
}
CString Fault(int nCode)
{
    return HttpReply(kFault500, SoapFaultXml(nCode));
}
CString LookUp()
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments({})));
}
CString Entry()
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments({})));
}
CString FirewallStatus()
{
    return HttpReply("HTTP/1.1 200 OK",
                     SoapResponseXml("GetFirewallStatus",
                                     "<FirewallEnabled>1</FirewallEnabled><InboundPinholeAllowed>1</InboundPinholeAllowed>"));
}
CString PinholeAdded()
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPinhole", "<UniqueID>7</UniqueID>"));
}
CString PortListing()
{
    return HttpReply("HTTP/1.1 200 OK",
                     SoapResponseXml("GetListOfPortMappings",
                                     "<NewPortListing>&lt;p:PortMappingList xmlns:p=&quot;urn:schemas-upnp-org:gw:"
                                     "WANIPConnection&quot;&gt;&lt;/p:PortMappingList&gt;</NewPortListing>"));
}
// The text up to (not including) the first occurrence of the marker.
CString Before(const CString& text, const char* pszMarker)
{
    return text.Left(static_cast<int>(text.str().find(pszMarker)));
}

std::vector<JudgementCase> Cases()
{
    const CString description = DescriptionXml();
    return {
        // The description.
        {"DescriptionWithTheServiceAndItsControlUrl", DescriptionRequest, false, description,
         ReplyVerdict::ServiceFound},
        {"DescriptionCutBeforeTheServiceBlockEnds", DescriptionRequest, false,
         Before(description, "</controlURL><eventSubURL>/evt/IPConn"), ReplyVerdict::Wait},
        {"DescriptionWithOnlyAPppServiceWaitsForTheEnd", DescriptionRequest, false,
         "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
         "<controlURL>/ctl/PPP</controlURL></service>",
         ReplyVerdict::Wait},
        {"CompleteDescriptionWithOnlyAPppService", DescriptionRequest, false,
         "<root><service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
         "<controlURL>/ctl/PPP</controlURL></service></root>",
         ReplyVerdict::ServiceFound},
        {"CompleteDescriptionWithOnlyAnIgdV2Service", DescriptionRequest, false,
         "<root><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
         "<controlURL>/ctl/IP</controlURL></service></root>",
         ReplyVerdict::ServiceFound},
        {"CompleteDescriptionWithoutAPortMappingService", DescriptionRequest, false,
         "<root><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
         "<controlURL>/ctl/L3F</controlURL></service></root>",
         ReplyVerdict::NoMappingService},
        {"DescriptionWithAnEmptyControlUrl", DescriptionRequest, false,
         "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
         "<controlURL></controlURL></service>",
         ReplyVerdict::Wait},
        // The delete.
        {"Delete405ToPost", DeleteRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"Delete405ToMPost", DeleteRequest, true, Status405(), ReplyVerdict::RefusedMPost},
        {"Delete405StatusLineCutAfterElevenBytes", DeleteRequest, false, Status405().Left(11), ReplyVerdict::Wait},
        {"DeleteFault", DeleteRequest, false, Fault(714), ReplyVerdict::NoOldMapping},
        {"DeleteFaultCutBeforeItsCode", DeleteRequest, false, Before(Fault(714), "<errorCode>"), ReplyVerdict::Wait},
        {"DeleteFaultCutInsideItsCode", DeleteRequest, false, Before(Fault(606), "6</errorCode>"), ReplyVerdict::Wait},
        {"DeleteFaultWithAnotherCodeIsARefusal", DeleteRequest, false, Fault(606), ReplyVerdict::DeleteRefused},
        {"DeleteFaultWithoutACode", DeleteRequest, false,
         HttpReply(kFault500, "<s:Envelope><UPnPError><errorCode></errorCode></UPnPError></s:Envelope>"),
         ReplyVerdict::NoOldMapping},
        {"DeleteFaultWithoutAnEnvelopeIsWholeByItsLength", DeleteRequest, false,
         HttpReply(kFault500, "<UPnPError><errorCode>606</errorCode></UPnPError>"), ReplyVerdict::DeleteRefused},
        {"DeleteSuccess", DeleteRequest, false, DeleteOk(), ReplyVerdict::OldMappingDeleted},
        {"DeleteSuccessCutBeforeTheEnvelopeEnds", DeleteRequest, false, Before(DeleteOk(), "</s:Envelope>"),
         ReplyVerdict::Wait},
        {"DeleteHeadersOnly", DeleteRequest, false, Before(DeleteOk(), "<?xml"), ReplyVerdict::Wait},
        // The add.
        {"AddOk", AddRequest, false, HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping")),
         ReplyVerdict::MappingAdded},
        // A 200 waits for its body, which may be a fault all the same.
        {"AddStatusLineOnlyWaitsForTheBody", AddRequest, false, "HTTP/1.1 200 OK\r\n", ReplyVerdict::Wait},
        {"AddFaultWithStatus200", AddRequest, false, HttpReply("HTTP/1.1 200 OK", SoapFaultXml(718)),
         ReplyVerdict::MappingFailed},
        {"AddFaultWithStatus200CutBeforeItsCodeWaits", AddRequest, false,
         Before(HttpReply("HTTP/1.1 200 OK", SoapFaultXml(718)), "<errorCode>"), ReplyVerdict::Wait},
        {"AddEmpty200IsAnAdd", AddRequest, false, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         ReplyVerdict::MappingAdded},
        {"AddFault", AddRequest, false, Fault(718), ReplyVerdict::MappingFailed},
        {"AddFaultCutBeforeItsCodeWaitsForTheReason", AddRequest, false, Before(Fault(718), "<errorCode>"),
         ReplyVerdict::Wait},
        {"AddRefusalCutInsideItsHeaders", AddRequest, false, "HTTP/1.1 500 Internal Server Error\r\n",
         ReplyVerdict::Wait},
        // Without a length the body runs to the close, which JudgeReply is told of.
        {"AddRefusalWithoutLengthWaitsForTheClose", AddRequest, false, "HTTP/1.1 500 Internal Server Error\r\n\r\n",
         ReplyVerdict::Wait},
        {"AddRefusalWithoutLengthWaitsForAnEnvelopeUnderWay", AddRequest, false,
         "HTTP/1.1 500 Internal Server Error\r\n\r\n<s:Envelope><s:Body>", ReplyVerdict::Wait},
        {"Add405IsAFailureNotAResend", AddRequest, false, Status405(), ReplyVerdict::MappingFailed},
        {"AddInLowerCaseReadsAsStatusZero", AddRequest, false, "http/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         ReplyVerdict::MappingFailed},
        {"AddCutAfterFourBytes", AddRequest, false, "HTTP", ReplyVerdict::Wait},
        {"AddCutInsideTheStatusCode", AddRequest, false, "HTTP/1.1 20", ReplyVerdict::Wait},
        {"AddNotHttp", AddRequest, false, "SSH-2.0-dropbear\r\n", ReplyVerdict::Wait},
        // The look-up.
        {"LookUpWhole", GetSpecificRequest, false, LookUp(), ReplyVerdict::EntryReported},
        {"LookUp405ToPost", GetSpecificRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"LookUp405ToMPost", GetSpecificRequest, true, Status405(), ReplyVerdict::RefusedMPost},
        {"LookUpCutInsideTheClient", GetSpecificRequest, false, Before(LookUp(), "168.1.20"), ReplyVerdict::Wait},
        {"LookUpCutInsideTheDescription", GetSpecificRequest, false, Before(LookUp(), "Here<"), ReplyVerdict::Wait},
        {"LookUpFault", GetSpecificRequest, false, Fault(714), ReplyVerdict::LookUpFailed},
        {"LookUpFaultCutBeforeItsCode", GetSpecificRequest, false, Before(Fault(714), "<errorCode>"),
         ReplyVerdict::Wait},
        // The listing.
        {"EntryWhole", GetGenericRequest, false, Entry(), ReplyVerdict::EntryReported},
        {"Entry405ToPost", GetGenericRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"Entry405ToMPost", GetGenericRequest, true, Status405(), ReplyVerdict::RefusedMPost},
        {"EntryFaultEndsTheList", GetGenericRequest, false, Fault(713), ReplyVerdict::ListEnded},
        {"EntryCutInsideTheDescription", GetGenericRequest, false, Before(Entry(), "Here<"), ReplyVerdict::Wait},
        // The whole table at once: the document is read once the reply is whole.
        {"PortListingWhole", ListRequest, false, PortListing(), ReplyVerdict::PortListingGiven},
        {"PortListingCutInsideTheDocument", ListRequest, false, Before(PortListing(), "&lt;/p:"), ReplyVerdict::Wait},
        {"PortListingCutBeforeTheEnvelopeEnds", ListRequest, false, Before(PortListing(), "</s:Envelope>"),
         ReplyVerdict::Wait},
        {"PortListingFault", ListRequest, false, Fault(730), ReplyVerdict::PortListingRefused},
        {"PortListingUnknownAction", ListRequest, false, Fault(401), ReplyVerdict::PortListingRefused},
        {"PortListingFaultCutBeforeItsCode", ListRequest, false, Before(Fault(730), "<errorCode>"), ReplyVerdict::Wait},
        {"PortListingWholeWithoutTheDocument", ListRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetListOfPortMappings")), ReplyVerdict::PortListingRefused},
        {"PortListingRefusedWithoutAnEnvelope", ListRequest, false, HttpReply("HTTP/1.1 404 Not Found", "<html/>"),
         ReplyVerdict::PortListingRefused},
        {"PortListing405ToPost", ListRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"PortListing405ToMPost", ListRequest, true, Status405(), ReplyVerdict::PortListingRefused},
        // The external address.
        {"ExternalAddressGiven", ExternalAddressRequest, false, ExternalAddressReply("198.51.100.20"),
         ReplyVerdict::ExternalAddressGiven},
        {"ExternalAddressPrivateIsGivenToo", ExternalAddressRequest, false, ExternalAddressReply("192.168.1.1"),
         ReplyVerdict::ExternalAddressGiven},
        {"ExternalAddressCutInsideTheValue", ExternalAddressRequest, false,
         Before(ExternalAddressReply("198.51.100.20"), "100.20<"), ReplyVerdict::Wait},
        {"ExternalAddressFault", ExternalAddressRequest, false, Fault(501), ReplyVerdict::ExternalAddressNotGiven},
        {"ExternalAddressWholeReplyWithoutTheValue", ExternalAddressRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetExternalIPAddress")), ReplyVerdict::ExternalAddressNotGiven},
        {"ExternalAddress405ToPost", ExternalAddressRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"ExternalAddress405ToMPost", ExternalAddressRequest, true, Status405(), ReplyVerdict::ExternalAddressNotGiven},
        {"ExternalAddressHeadersOnly", ExternalAddressRequest, false,
         Before(ExternalAddressReply("198.51.100.20"), "<?xml"), ReplyVerdict::Wait},
        // The connection status, asked of routers to choose between.
        {"StatusInfoGiven", StatusInfoRequest, false, StatusInfoReply("Disconnected"), ReplyVerdict::StatusInfoGiven},
        {"StatusInfoCutInsideTheValue", StatusInfoRequest, false, Before(StatusInfoReply("Connected"), "nected<"),
         ReplyVerdict::Wait},
        {"StatusInfoFault", StatusInfoRequest, false, Fault(401), ReplyVerdict::StatusInfoNotGiven},
        {"StatusInfoWholeReplyWithoutTheValue", StatusInfoRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetStatusInfo")), ReplyVerdict::StatusInfoNotGiven},
        {"StatusInfo405ToPost", StatusInfoRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"StatusInfo405ToMPost", StatusInfoRequest, true, Status405(), ReplyVerdict::StatusInfoNotGiven},
        // The IPv6 firewall's steps.
        {"FirewallStatusWhole", FirewallStatusRequest, false, FirewallStatus(), ReplyVerdict::FirewallAnswered},
        {"FirewallStatusCutInsideItsValues", FirewallStatusRequest, false,
         Before(FirewallStatus(), "</FirewallEnabled>"), ReplyVerdict::Wait},
        {"FirewallStatusWholeWithoutItsValues", FirewallStatusRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetFirewallStatus")), ReplyVerdict::FirewallRefused},
        {"FirewallStatusFault", FirewallStatusRequest, false, Fault(501), ReplyVerdict::FirewallRefused},
        {"FirewallStatus405ToPost", FirewallStatusRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"FirewallStatus405ToMPost", FirewallStatusRequest, true, Status405(), ReplyVerdict::FirewallRefused},
        {"AddPinholeWithItsId", AddPinholeRequest, false, PinholeAdded(), ReplyVerdict::FirewallAnswered},
        {"AddPinholeCutBeforeItsId", AddPinholeRequest, false, Before(PinholeAdded(), "<UniqueID>"),
         ReplyVerdict::Wait},
        {"AddPinholeWholeWithoutAnId", AddPinholeRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPinhole")), ReplyVerdict::FirewallRefused},
        {"AddPinholeForAnotherAddress", AddPinholeRequest, false, Fault(606), ReplyVerdict::FirewallRefused},
        {"AddPinholeFaultCutBeforeItsCode", AddPinholeRequest, false, Before(Fault(606), "<errorCode>"),
         ReplyVerdict::Wait},
        {"AddPinholeRefusedWithoutAnEnvelope", AddPinholeRequest, false,
         HttpReply(kFault500, "<html>no</html>"), ReplyVerdict::FirewallRefused},
        {"UpdatePinholeDone", UpdatePinholeRequest, false, HttpReply("HTTP/1.1 200 OK", SoapResponseXml("UpdatePinhole")),
         ReplyVerdict::FirewallAnswered},
        {"UpdatePinholeOfNoSuchEntry", UpdatePinholeRequest, false, Fault(704), ReplyVerdict::FirewallRefused},
        {"UpdatePinhole405ToPost", UpdatePinholeRequest, false, Status405(), ReplyVerdict::ResendAsMPost},
        {"DeletePinholeDone", DeletePinholeRequest, false, HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePinhole")),
         ReplyVerdict::FirewallAnswered},
        {"DeletePinholeCutBeforeTheEnvelopeEnds", DeletePinholeRequest, false,
         Before(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePinhole")), "</s:Envelope>"), ReplyVerdict::Wait},
        {"DeletePinholeOfNoSuchEntry", DeletePinholeRequest, false, Fault(704), ReplyVerdict::FirewallRefused},
        // Nothing in flight.
        {"NoRequestWaits", NoRequest, false, LookUp(), ReplyVerdict::Wait},
        // Bytes behind the envelope's end or a zero byte: judged, they would make the verdict
        // depend on where TCP cut the reply.
        {"LookUpValuesBehindTheEnvelopeEndAreNotRead", GetSpecificRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry") + EntryArguments({})),
         ReplyVerdict::Wait},
        {"DeleteFaultBehindTheEnvelopeEndIsNotRead", DeleteRequest, false, DeleteOk() + SoapFaultXml(714),
         ReplyVerdict::OldMappingDeleted},
        {"EntryFaultBehindTheEnvelopeEndIsNotRead", GetGenericRequest, false,
         HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry")) + SoapFaultXml(713),
         ReplyVerdict::Wait},
        {"LookUpBehindAZeroByteIsNotRead", GetSpecificRequest, false,
         Before(LookUp(), "<NewInternalPort>") + CString(std::string(1, '\0')) + LookUp().Mid(static_cast<int>(
             LookUp().str().find("<NewInternalPort>"))),
         ReplyVerdict::Wait},
        {"DescriptionServiceBehindAZeroByteIsNotRead", DescriptionRequest, false,
         Before(description, "<serviceList>") + CString(std::string(1, '\0')) +
             description.Mid(static_cast<int>(description.str().find("<serviceList>"))),
         ReplyVerdict::Wait},
    };
}

// The rows give a description as its body alone; it comes behind a header block without a length.
std::string OnTheWire(const CString& reply, RequestKind nKind)
{
    return nKind == DescriptionRequest ? "HTTP/1.1 200 OK\r\n\r\n" + reply.str() : reply.str();
}

ReplyVerdict Judge(const CString& text, RequestKind nKind, bool bMPost, bool bReplyEnded = false)
{
    CDeviceReply reply;
    reply.Feed(OnTheWire(text, nKind));
    return JudgeReply(reply, nKind, bMPost, bReplyEnded);
}

class ReplyJudgementTest : public testing::TestWithParam<JudgementCase> {
};

TEST_P(ReplyJudgementTest, GivesTheRowsVerdict)
{
    const JudgementCase& testCase = GetParam();
    EXPECT_EQ(Judge(testCase.reply, testCase.nKind, testCase.bMPost), testCase.verdict);
}

// However TCP cuts the reply, the first verdict given is the row's: once given, more
// bytes never change it. Judged after every byte, and after a first piece of any length.
TEST_P(ReplyJudgementTest, EveryCutThatGetsAVerdictGetsTheRowsVerdict)
{
    const JudgementCase& testCase = GetParam();
    const std::string wire = OnTheWire(testCase.reply, testCase.nKind);
    CDeviceReply bytewise;
    for (std::size_t nByte = 0; nByte < wire.size(); ++nByte) {
        bytewise.Feed(std::string_view(wire).substr(nByte, 1));
        const ReplyVerdict verdict = JudgeReply(bytewise, testCase.nKind, testCase.bMPost);
        if (verdict != ReplyVerdict::Wait) {
            ASSERT_EQ(verdict, testCase.verdict) << "byte " << nByte;
        }
    }
    EXPECT_EQ(JudgeReply(bytewise, testCase.nKind, testCase.bMPost), testCase.verdict);
    for (std::size_t nCut = 1; nCut < wire.size(); ++nCut) {
        CDeviceReply reply;
        reply.Feed(std::string_view(wire).substr(0, nCut));
        const ReplyVerdict verdict = JudgeReply(reply, testCase.nKind, testCase.bMPost);
        if (verdict != ReplyVerdict::Wait) {
            ASSERT_EQ(verdict, testCase.verdict) << "cut at " << nCut;
        }
        reply.Feed(std::string_view(wire).substr(nCut));
        ASSERT_EQ(JudgeReply(reply, testCase.nKind, testCase.bMPost), testCase.verdict) << "cut at " << nCut;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyJudgementTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JudgementCase>& param) { return param.param.pszName; });

TEST(ReplyJudgement, ADescriptionTheDeviceClosedBehindIsComplete)
{
    const char* pszPppOnly = "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                             "<controlURL>/ctl/PPP</controlURL></service>";
    EXPECT_EQ(Judge(pszPppOnly, DescriptionRequest, false), ReplyVerdict::Wait);
    EXPECT_EQ(Judge(pszPppOnly, DescriptionRequest, false, true), ReplyVerdict::ServiceFound);
    CDeviceReply notFound;
    notFound.Feed("HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_EQ(JudgeReply(notFound, DescriptionRequest, false, true), ReplyVerdict::NoMappingService);
}

TEST(ReplyJudgement, ARefusalWithoutLengthIsWholeOnceTheDeviceClosed)
{
    EXPECT_EQ(Judge("HTTP/1.1 500 Internal Server Error\r\n\r\n", AddRequest, false, true),
              ReplyVerdict::MappingFailed);
    EXPECT_EQ(Judge("HTTP/1.1 500 Internal Server Error\r\n\r\n<s:Envelope><s:Body>", AddRequest, false, true),
              ReplyVerdict::MappingFailed);
    EXPECT_EQ(Judge("HTTP/1.1 500 Internal Server Error\r\n", AddRequest, false, true), ReplyVerdict::Wait);
    EXPECT_EQ(Judge("HTTP/1.1 500 Internal Server Error\r\n\r\n", ExternalAddressRequest, false, true),
              ReplyVerdict::ExternalAddressNotGiven);
    // A chunked refusal cut short is not whole, however the device ends it.
    EXPECT_EQ(Judge(ChunkedHttpReply(kFault500, SoapFaultXml(718), {40}).Left(200), AddRequest, false, true),
              ReplyVerdict::Wait);
}

TEST(ReplyJudgement, BytesBehindTheAnnouncedBodyAreNotRead)
{
    const CString fault = HttpReply(kFault500, "<UPnPError><errorCode>606</errorCode></UPnPError>");
    EXPECT_EQ(Judge(fault + "<errorCode>714</errorCode>", DeleteRequest, false), ReplyVerdict::DeleteRefused);
}

// The judgement reads a chunked reply as its joined body: a size line never splits a value.
TEST(ReplyJudgement, AChunkedReplyIsJudgedOnItsJoinedBody)
{
    const CString body = SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments({}));
    const int nInsideTheClient = static_cast<int>(body.str().find("168.1"));
    EXPECT_EQ(Judge(ChunkedHttpReply("HTTP/1.1 200 OK", body, {nInsideTheClient, nInsideTheClient + 2}),
                    GetSpecificRequest, false),
              ReplyVerdict::EntryReported);
}
} // namespace
