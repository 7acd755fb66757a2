// The reply decision table on its own: {request in flight, form, reply so far, verdict}.
// No socket and no namespace: every row, and every cut of a reply that arrives in parts.
#include "control/reply_judgement.h"
#include "support/router_replies.h"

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
        {"AddStatusLineOnly", AddRequest, false, "HTTP/1.1 200 OK\r\n", ReplyVerdict::MappingAdded},
        {"AddFault", AddRequest, false, Fault(718), ReplyVerdict::MappingFailed},
        {"AddFaultCutBeforeItsCodeWaitsForTheReason", AddRequest, false, Before(Fault(718), "<errorCode>"),
         ReplyVerdict::Wait},
        {"AddRefusalCutInsideItsHeaders", AddRequest, false, "HTTP/1.1 500 Internal Server Error\r\n",
         ReplyVerdict::Wait},
        {"AddRefusalWithoutLengthOrSoapBody", AddRequest, false, "HTTP/1.1 500 Internal Server Error\r\n\r\n",
         ReplyVerdict::MappingFailed},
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
        // Nothing in flight.
        {"NoRequestWaits", NoRequest, false, LookUp(), ReplyVerdict::Wait},
    };
}

class ReplyJudgementTest : public testing::TestWithParam<JudgementCase> {
};

TEST_P(ReplyJudgementTest, GivesTheRowsVerdict)
{
    const JudgementCase& testCase = GetParam();
    EXPECT_EQ(JudgeReply(testCase.reply, testCase.nKind, testCase.bMPost), testCase.verdict);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyJudgementTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JudgementCase>& param) { return param.param.pszName; });

TEST(ReplyJudgement, ADescriptionTheDeviceClosedBehindIsComplete)
{
    const char* pszPppOnly = "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                             "<controlURL>/ctl/PPP</controlURL></service>";
    EXPECT_EQ(JudgeDescription(pszPppOnly, false), ReplyVerdict::Wait);
    EXPECT_EQ(JudgeDescription(pszPppOnly, true), ReplyVerdict::ServiceFound);
    EXPECT_EQ(JudgeDescription("HTTP/1.1 404 Not Found\r\n\r\n", true), ReplyVerdict::NoMappingService);
}
} // namespace
