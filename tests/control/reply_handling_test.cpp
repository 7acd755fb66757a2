// Every row of the reply handling's decision table and of its close reactions: what the
// gateway sends for one request, and the log lines and requests that follow.
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <string>

namespace {

struct ScriptedReply {
    const char* pszAction;
    int nCall; // -1: every call
    RouterReply reply;
};

struct ReplyCase {
    const char* pszName;
    Command command;
    std::vector<ScriptedReply> replies;
    CString strLogAfterDescriptionRequest;
    // The requests the gateway saw, short names, "M-" for the M-POST form.
    const char* pszRequests;
    bool bSucceeded;
    // The router holds the command's mapping from the start: the look before the delete finds it.
    bool bHeld = false;
};

const char kModel[] = "Device Model: FakeGateway 1.0\r\n";
const char kDeleting[] = "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n";
const char kNoOld[] = "No Existing Port Mappings Found.\r\n";
const char kDeleted[] = "Deleted the old port mapping.\r\n";
const char kSentAdd[] = "Sent New Port Mapping (Waiting for Response)...\r\n";
const char kComplete[] = "Device Port Mapping Complete!\r\n";
const char kFailed[] = "Device Port Mapping Failed!\r\n";
const char kLookingUp[] = "Requested Port Mapping Info (Waiting for Response)...\r\n";
const char kListing[] = "Requested All Port Mapping Entries (Waiting for Response)...\r\n\r\n";
const char kEntry0[] = "Device Response For Mapping At Index[0]...\r\n"
                       "Client IP: 192.168.1.20\r\nPort: 8499\r\nProtocol: TCP\r\nLease Duration: Forever\r\n"
                       "Description: Program Description Here\r\nEnabled: 1\r\n\r\n"
                       "Sending Request for Next Port Map Entry...\r\n";
const char kClosed[] = "Device Closed Port.\r\n";
// Once the add was accepted, a look-up that yields nothing leaves the map a success.
const char kMadeLeaseUnread[] = "The Port Mapping Is Made; Its Lease Could Not Be Read.\r\n";
const char kEnd[] = "End of List\r\n";
const char kAddNotHeld[] = "The Router Accepted the Port Mapping but Does Not Hold It.\r\n";

RouterReply ReplyAndClose(const CString& text)
{
    RouterReply reply = Reply(text);
    reply.bClose = true;
    return reply;
}

CString DescriptionWithoutWanIp()
{
    return HttpReply("HTTP/1.1 200 OK",
                     "<root><device><modelName>FakeGateway</modelName><serviceList><service>"
                     "<serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                     "<controlURL>/ctl/PPPConn</controlURL></service></serviceList></device></root>");
}

CString DescriptionWithoutControlUrl()
{
    return HttpReply("HTTP/1.1 200 OK",
                     "<root><device><serviceList><service>"
                     "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                     "<SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList></device></root>");
}

CString Lookup(const EntryValues& values)
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(values)));
}

CString Status405()
{
    return HttpReply("HTTP/1.1 405 Method Not Allowed", "");
}

std::vector<ReplyCase> DecisionAndCloseCases()
{
    // A map run that reaches the look-up's report goes on to ask for the external address.
    const CString lookupReport = CString(kDefaultLookupReport) + kDefaultExternalAddressLines;
    const CString mapTail = CString(kSentAdd) + kComplete + kLookingUp + lookupReport;
    EntryValues hourLease;
    hourLease.pszLease = "3600";
    EntryValues doubleZeroLease;
    doubleZeroLease.pszLease = "00";
    EntryValues otherPc;
    otherPc.pszClient = "192.168.1.99";
    EntryValues torrent;
    torrent.pszDescription = "Torrent";
    return {
        // Kind 1: the description.
        {"PppServiceTakenFromACompleteDescription", Command::Unmap,
         {{"GET", -1, ReplyAndClose(DescriptionWithoutWanIp())}},
         CString("Device Model: FakeGateway \r\nDevice Service: urn:schemas-upnp-org:service:WANPPPConnection:1\r\n") +
             kDeleting + kNoOld,
         "GET Specific Delete", true},
        {"ServiceBlockWithoutControlUrlEndsTheCommand", Command::Map,
         {{"GET", -1, ReplyAndClose(DescriptionWithoutControlUrl())}}, "Device Offers No Port Mapping Service.\r\n",
         "GET", false},
        // A status other than 200 is said as such, not as a closed port.
        {"DescriptionNotFoundSaysTheStatus", Command::Map,
         {{"GET", -1, ReplyAndClose("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>")}},
         "Device Answered HTTP 404 Not Found.\r\n", "GET", false},
        {"DeleteAnswered404SaysTheStatus", Command::Unmap,
         {{"DeletePortMapping", -1, ReplyAndClose("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}},
         CString(kModel) + kDeleting + "Device Answered HTTP 404 Not Found.\r\n", "GET Specific Delete", false},
        {"ListAnswered503SaysTheStatusAndEnds", Command::List,
         {{"GetGenericPortMappingEntry", 0, ReplyAndClose("HTTP/1.1 503 Service Unavailable\r\n\r\n")}},
         CString(kModel) + kListing + "Device Answered HTTP 503 Service Unavailable.\r\n" + kEnd,
         "GET Generic", true},
        {"MissingModelLeavesTheLineBlank", Command::Unmap,
         {{"GET", -1, Reply(HttpReply("HTTP/1.1 200 OK", DescriptionXml(nullptr, nullptr)))}},
         CString("Device Model:  \r\n") + kDeleting + kNoOld, "GET Specific Delete", true},
        // Kind 2: the delete.
        {"DeleteRefusedWith405IsSentAsMPost", Command::Unmap, {{"DeletePortMapping", 0, Reply(Status405())}},
         CString(kModel) + kDeleting + kDeleting + kNoOld, "GET Specific Delete M-Delete", true},
        {"DeleteFaultMeansNoOldMappingAndUnmapEnds", Command::Unmap, {}, CString(kModel) + kDeleting + kNoOld,
         "GET Specific Delete", true},
        {"DeleteFaultMeansNoOldMappingAndMapGoesOn", Command::Map, {}, CString(kModel) + kDeleting + kNoOld + mapTail,
         "GET Specific Delete Add Specific External", true},
        {"DeleteEnvelopeMeansDeletedAndMapGoesOn", Command::Map,
         {{"DeletePortMapping", -1, Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping")))}},
         CString(kModel) + kDeleting + kDeleted + mapTail, "GET Specific Delete Add Specific External", true, true},
        {"DeleteReplyWithoutEnvelopeWaits", Command::Map,
         {{"DeletePortMapping", -1, ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}},
         CString(kModel) + kDeleting + kClosed, "GET Specific Delete", false},
        // The look before the delete, which says no line of its own: another PC's forwarding
        // is never deleted, another program's is named, nothing there is nothing deleted,
        // and a router that cannot answer gets the design's sequence.
        {"LookBeforeNamingAnotherPcDeletesNothing", Command::Map,
         {{"GetSpecificPortMappingEntry", 0, Reply(Lookup(otherPc))}},
         CString(kModel) + "Port 8499 Is Forwarded to 192.168.1.99 Already.\r\n", "GET Specific", false, true},
        {"LookBeforeNamingAnotherProgramSaysWhoseItWas", Command::Map,
         {{"GetSpecificPortMappingEntry", 0, Reply(Lookup(torrent))},
          {"DeletePortMapping", -1, Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping")))}},
         CString(kModel) + "Port 8499 Is Forwarded to This PC for \"Torrent\"; Replacing It.\r\n" + kDeleting +
             kDeleted + mapTail,
         "GET Specific Delete Add Specific External", true, true},
        {"LookBeforeFindingNothingTakesNoDeleteForADeletion", Command::Map,
         {{"DeletePortMapping", -1, Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping")))}},
         CString(kModel) + kDeleting + kNoOld + mapTail, "GET Specific Delete Add Specific External", true},
        {"LookBeforeUnknownToTheRouterLeavesTheDesignsSequence", Command::Map,
         {{"GetSpecificPortMappingEntry", 0,
           Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(401, "Invalid Action")))},
          {"DeletePortMapping", -1, Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping")))}},
         CString(kModel) + kDeleting + kDeleted + mapTail, "GET Specific Delete Add Specific External", true, true},
        {"LookBeforeClosedUnansweredLeavesTheDesignsSequence", Command::Map,
         {{"GetSpecificPortMappingEntry", 0, CloseWithoutReply()}}, CString(kModel) + kDeleting + kNoOld + mapTail,
         "GET Specific Delete Add Specific External", true, true},
        // Kind 3: the add.
        {"AddReplyNotBeginningWithHttpWaits", Command::Map,
         {{"AddPortMapping", -1, ReplyAndClose("<html>Not a reply</html>")}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kClosed + kLookingUp + lookupReport,
         "GET Specific Delete Add Specific External", true},
        {"AddStatus500Fails", Command::Map,
         {{"AddPortMapping", -1, Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(718)))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kFailed +
             "Router Error 718 (Error): The port is taken by another mapping, or the router maps ports only to the "
             "computer that asks; choose another port or this computer's own address.\r\n" +
             kLookingUp + "Port 8499 Is Forwarded to 192.168.1.20 Already.\r\n",
         "GET Specific Delete Add Specific", false},
        // A fault is a refusal in a reply of any status, 200 included.
        {"AddFaultWithStatus200Fails", Command::Map,
         {{"AddPortMapping", -1, Reply(HttpReply("HTTP/1.1 200 OK", SoapFaultXml(501, "Action Failed")))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kFailed +
             "Router Error 501 (Action Failed): The router could not carry out the request; try again, or restart "
             "the router.\r\n",
         "GET Specific Delete Add", false},
        {"AddStatus405FailsWithoutMPost", Command::Map, {{"AddPortMapping", -1, Reply(Status405())}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kFailed + "Device Answered HTTP 405 Method Not Allowed.\r\n",
         "GET Specific Delete Add", false},
        {"AddStatusLineInLowerCaseFails", Command::Map,
         {{"AddPortMapping", -1, Reply("http/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kFailed, "GET Specific Delete Add", false},
        // Kind 4: the look-up.
        {"LookUpRefusedWith405IsSentAsMPost", Command::Map,
         {{"GetSpecificPortMappingEntry", 0, Reply(Status405())}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp + kLookingUp + lookupReport,
         "GET Specific Delete Add Specific M-Specific External", true},
        {"LookUpFaultEndsTheCommandWithTheRoutersReason", Command::Map,
         {{"GetSpecificPortMappingEntry", -1,
           Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(501, "ActionFailed")))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp +
             "Device Port Mapping Info Failed!\r\nRouter Error 501 (ActionFailed): The router could not carry out "
             "the request; try again, or restart the router.\r\n" + kMadeLeaseUnread,
         "GET Specific Delete Add Specific", true},
        // Right after the add was accepted, "no such entry" is the router's word that it does not keep it.
        {"LookUpNoSuchEntryAfterTheAddFailsTheMap", Command::Map,
         {{"GetSpecificPortMappingEntry", -1,
           Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714, "NoSuchEntryInArray")))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp +
             "Device Port Mapping Info Failed!\r\nRouter Error 714 (NoSuchEntryInArray): The router holds no such "
             "mapping.\r\n" + kAddNotHeld,
         "GET Specific Delete Add Specific", false},
        {"LookUpShowsALeaseThatIsNotZero", Command::Map, {{"GetSpecificPortMappingEntry", -1, Reply(Lookup(hourLease))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp +
             "Device Response...\r\nClient IP: 192.168.1.20\r\nPort: 8499\r\nLease Duration: 3600\r\n"
             "Description: Program Description Here\r\nEnabled: 1\r\n\r\n"
             "The router keeps this forwarding for 1 hour.\r\n" + kDefaultExternalAddressLines,
         "GET Specific Delete Add Specific External", true},
        {"LookUpShowsDoubleZeroLeaseAsIs", Command::Map,
         {{"GetSpecificPortMappingEntry", -1, Reply(Lookup(doubleZeroLease))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp +
             "Device Response...\r\nClient IP: 192.168.1.20\r\nPort: 8499\r\nLease Duration: 00\r\n"
             "Description: Program Description Here\r\nEnabled: 1\r\n\r\n" + kDefaultExternalAddressLines,
         "GET Specific Delete Add Specific External", true},
        // Kind 5: the listing.
        {"ListingRefusedWith405IsSentAsMPostForTheSameIndex", Command::List,
         {{"GetGenericPortMappingEntry", 1, Reply(Status405())},
          {"GetGenericPortMappingEntry", 2, Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)))}},
         CString(kModel) + kListing + kEntry0 + kEnd, "GET Generic Generic M-Generic", true},
        {"ListingFaultAtIndex0EndsTheList", Command::List,
         {{"GetGenericPortMappingEntry", 0, Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)))}},
         CString(kModel) + kListing + kEnd, "GET Generic", true},
        {"ListingReplyWithoutClientWaits", Command::List,
         {{"GetGenericPortMappingEntry", 0,
           ReplyAndClose(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry")))}},
         CString(kModel) + kListing + kClosed + kEnd, "GET Generic", true},
        // The device closes the connection before a reply was acted upon.
        {"CloseDuringDescription", Command::Map, {{"GET", -1, CloseWithoutReply()}}, kClosed, "GET", false},
        {"CloseDuringDelete", Command::Map, {{"DeletePortMapping", -1, CloseWithoutReply()}},
         CString(kModel) + kDeleting + kClosed, "GET Specific Delete", false},
        {"CloseDuringAddLooksTheMappingUp", Command::Map, {{"AddPortMapping", -1, CloseWithoutReply()}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kClosed + kLookingUp + lookupReport,
         "GET Specific Delete Add Specific External", true},
        {"CloseDuringLookUp", Command::Map, {{"GetSpecificPortMappingEntry", -1, CloseWithoutReply()}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp + kClosed + kMadeLeaseUnread,
         "GET Specific Delete Add Specific", true},
        {"CloseAfterAnAddReplyActedUponIsNotHeard", Command::Map,
         {{"AddPortMapping", -1, ReplyAndClose(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping")))}},
         CString(kModel) + kDeleting + kNoOld + mapTail, "GET Specific Delete Add Specific External", true},
        {"CloseDuringListingEndsTheList", Command::List, {{"GetGenericPortMappingEntry", 1, CloseWithoutReply()}},
         CString(kModel) + kListing + kEntry0 + kClosed + kEnd, "GET Generic Generic", true},
    };
}

// Replies judged only once what decides them is complete, and a 405 to the M-POST form.
std::vector<ReplyCase> SplitAndRefusedCases()
{
    const CString refused = "Device Refused the Request (HTTP 405).\r\n";
    const CString addOk = HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"));
    const CString deleteFault = HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714));
    const CString deleteOk = HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"));
    const CString lookup = Lookup({});
    const CString entry = HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments({})));
    const int nFaultCodeAt = static_cast<int>(deleteFault.str().find("<errorCode>"));
    const int nDeleteBodyAt = static_cast<int>(deleteOk.str().find("<s:Body>"));
    const int nLookupClientEnd = static_cast<int>(lookup.str().find("<NewEnabled>"));
    const int nLookupDescription = static_cast<int>(lookup.str().find("Description Here"));
    const int nEntryClientEnd = static_cast<int>(entry.str().find("<NewEnabled>"));
    const int nEntryDescription = static_cast<int>(entry.str().find("Description Here"));
    // What the unmap of a fresh control point is for: this PC on loopback, no description.
    EntryValues thisPcUnmapping;
    thisPcUnmapping.pszClient = "127.0.0.1";
    thisPcUnmapping.pszDescription = "";
    RouterReply deleteOkUnfinished = Reply(deleteOk.Left(static_cast<int>(deleteOk.str().find("</s:Envelope>"))));
    deleteOkUnfinished.bClose = true;
    // A refused description whose root ends before a fault further on in its body: the
    // status says it, however the body was cut.
    const CString refusedDescription =
        HttpReply("HTTP/1.1 500 Internal Server Error", "<root><device></device></root>" + SoapFaultXml(501));
    const int nRootEnd = static_cast<int>(refusedDescription.str().find("</root>")) + 7;
    RouterReply refusedWhole = Reply(refusedDescription);
    refusedWhole.bClose = true;
    RouterReply refusedCut = ChunkedReply(CutAt(refusedDescription, {nRootEnd}));
    refusedCut.bClose = true;
    const CString refusedLine = "Device Answered HTTP 500 Internal Server Error.\r\n";
    const CString mapTail =
        CString(kSentAdd) + kComplete + kLookingUp + kDefaultLookupReport + kDefaultExternalAddressLines;
    return {
        {"RefusedDescriptionWholeSaysTheStatus", Command::Map, {{"GET", -1, refusedWhole}}, refusedLine, "GET", false},
        {"RefusedDescriptionCutAfterItsRootSaysTheStatus", Command::Map, {{"GET", -1, refusedCut}}, refusedLine, "GET",
         false},
        {"AddStatusSplitInsideTheCode", Command::Map,
         {{"AddPortMapping", -1, ChunkedReply(CutAt(addOk, {10}))}},
         CString(kModel) + kDeleting + kNoOld + mapTail, "GET Specific Delete Add Specific External", true},
        {"AddStatusSplitAfterFourBytes", Command::Map,
         {{"AddPortMapping", -1, ChunkedReply(CutAt(addOk, {4, 11}))}},
         CString(kModel) + kDeleting + kNoOld + mapTail, "GET Specific Delete Add Specific External", true},
        {"DeleteFaultCodeInALaterChunkThanTheEnvelope", Command::Unmap,
         {{"DeletePortMapping", -1, ChunkedReply(CutAt(deleteFault, {nFaultCodeAt}))}},
         CString(kModel) + kDeleting + kNoOld, "GET Specific Delete", true},
        {"DeleteSuccessReportedOnceTheEnvelopeIsClosed", Command::Unmap,
         {{"GetSpecificPortMappingEntry", 0, Reply(Lookup(thisPcUnmapping))},
          {"DeletePortMapping", -1, ChunkedReply(CutAt(deleteOk, {nDeleteBodyAt, deleteOk.GetLength() - 4}))}},
         CString(kModel) + kDeleting + kDeleted, "GET Specific Delete", true, true},
        {"DeleteEnvelopeNeverClosedWaits", Command::Unmap, {{"DeletePortMapping", -1, deleteOkUnfinished}},
         CString(kModel) + kDeleting + kClosed, "GET Specific Delete", false},
        {"DeleteStatus405SplitOverChunks", Command::Unmap,
         {{"DeletePortMapping", 0, ChunkedReply(CutAt(Status405(), {6, 11}))}},
         CString(kModel) + kDeleting + kDeleting + kNoOld, "GET Specific Delete M-Delete", true},
        {"LookUpValuesSplitAcrossChunksAreReportedWhole", Command::Map,
         {{"GetSpecificPortMappingEntry", -1, ChunkedReply(CutAt(lookup, {nLookupClientEnd, nLookupDescription}))}},
         CString(kModel) + kDeleting + kNoOld + mapTail, "GET Specific Delete Add Specific External", true},
        {"ListingValuesSplitAcrossChunksAreReportedWhole", Command::List,
         {{"GetGenericPortMappingEntry", 0, ChunkedReply(CutAt(entry, {nEntryClientEnd, nEntryDescription}))},
          {"GetGenericPortMappingEntry", 1, Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)))}},
         CString(kModel) + kListing + kEntry0 + kEnd, "GET Generic Generic", true},
        {"DeleteRefusedInBothForms", Command::Map, {{"DeletePortMapping", -1, Reply(Status405())}},
         CString(kModel) + kDeleting + kDeleting + refused, "GET Specific Delete M-Delete", false},
        {"LookUpRefusedInBothForms", Command::Map, {{"GetSpecificPortMappingEntry", -1, Reply(Status405())}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp + kLookingUp + refused +
             kMadeLeaseUnread,
         "GET Specific Delete Add Specific M-Specific", true},
        {"ListingRefusedInBothForms", Command::List,
         {{"GetGenericPortMappingEntry", 0, Reply(Status405())}, {"GetGenericPortMappingEntry", 1, Reply(Status405())}},
         CString(kModel) + kListing + refused, "GET Generic M-Generic", false},
    };
}

RouterReply CutAndClosed(const CString& text, int nCut)
{
    RouterReply reply = ChunkedReply(CutAt(text, {nCut}));
    reply.bClose = true;
    return reply;
}

// Devices that reset, send control bytes or oversized values, or put bytes behind the
// envelope's end; each cut of such a reply ends the same way.
std::vector<ReplyCase> HostileCases()
{
    const CString failed = "Device Connection Failed.\r\n";
    const CString addRefused = HttpReply("HTTP/1.1 500 Internal Server Error", "");
    const CString lookupAfterEnvelope =
        HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry") + EntryArguments({}));
    const int nLookupEnvelopeEnd = static_cast<int>(lookupAfterEnvelope.str().find("<NewInternalClient>"));
    const CString deleteThenFault = HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping") + SoapFaultXml(714));
    const int nDeleteEnvelopeEnd = static_cast<int>(deleteThenFault.str().rfind("<?xml"));
    const std::string longDescription(3000, 'd');
    EntryValues longValues;
    longValues.pszDescription = longDescription.c_str();
    longValues.pszClient = "192.168.1.20\x1b]0;owned\x07";
    const CString mapTail =
        CString(kSentAdd) + kComplete + kLookingUp + kDefaultLookupReport + kDefaultExternalAddressLines;
    const CString lookupClosed =
        CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp + kClosed + kMadeLeaseUnread;
    return {
        {"ResetDuringDescription", Command::Map, {{"GET", -1, ResetWithoutReply()}}, failed, "GET", false},
        {"ResetDuringAddEndsTheCommand", Command::Map, {{"AddPortMapping", -1, ResetWithoutReply()}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + failed, "GET Specific Delete Add", false},
        {"ResetDuringListing", Command::List, {{"GetGenericPortMappingEntry", 0, ResetWithoutReply()}},
         CString(kModel) + kListing + failed, "GET Generic", false},
        {"ModelNameCannotStartALineOrDriveTheTerminal", Command::Map,
         {{"GET", -1, Reply(HttpReply("HTTP/1.1 200 OK", DescriptionXml("\x1b[2J\r\nDevice Port Mapping Complete!", "1\n0")))},
          {"AddPortMapping", -1, Reply(addRefused)}},
         CString("Device Model: ?[2J??Device Port Mapping Complete! 1?0\r\n") + kDeleting + kNoOld + kSentAdd + kFailed +
             "Device Answered HTTP 500 Internal Server Error.\r\n",
         "GET Specific Delete Add", false},
        {"EntryValuesAreFilteredAndCut", Command::Map,
         {{"GetSpecificPortMappingEntry", -1, Reply(Lookup(longValues))}},
         CString(kModel) + kDeleting + kNoOld + kSentAdd + kComplete + kLookingUp +
             "Device Response...\r\nClient IP: 192.168.1.20?]0;owned?\r\nPort: 8499\r\nLease Duration: Forever\r\n"
             "Description: " + CString(longDescription.substr(0, 1024)) + "...\r\nEnabled: 1\r\n\r\n" + kAddNotHeld,
         "GET Specific Delete Add Specific", false},
        {"LookUpValuesBehindTheEnvelopeEndAreNotRead", Command::Map,
         {{"GetSpecificPortMappingEntry", -1, ReplyAndClose(lookupAfterEnvelope)}}, lookupClosed,
         "GET Specific Delete Add Specific", true},
        {"LookUpValuesBehindTheEnvelopeEndAreNotReadWhenCutThere", Command::Map,
         {{"GetSpecificPortMappingEntry", -1, CutAndClosed(lookupAfterEnvelope, nLookupEnvelopeEnd)}},
         lookupClosed, "GET Specific Delete Add Specific", true},
        {"DeleteFaultBehindTheEnvelopeEndIsNotRead", Command::Map,
         {{"DeletePortMapping", -1, Reply(deleteThenFault)}}, CString(kModel) + kDeleting + kDeleted + mapTail,
         "GET Specific Delete Add Specific External", true, true},
        {"DeleteFaultBehindTheEnvelopeEndIsNotReadWhenCutThere", Command::Map,
         {{"DeletePortMapping", -1, ChunkedReply(CutAt(deleteThenFault, {nDeleteEnvelopeEnd}))}},
         CString(kModel) + kDeleting + kDeleted + mapTail, "GET Specific Delete Add Specific External", true, true},
    };
}

void PrintTo(const ReplyCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

CString ShortName(const RecordedRequest& request)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"GET", "GET"},
        {"DeletePortMapping", "Delete"},
        {"AddPortMapping", "Add"},
        {"GetSpecificPortMappingEntry", "Specific"},
        {"GetGenericPortMappingEntry", "Generic"},
        {"GetExternalIPAddress", "External"},
    };
    CString name = request.strAction;
    for (const auto& [pszAction, pszShort] : kNames) {
        if (request.strAction == pszAction)
            name = pszShort;
    }
    return request.strText.str().rfind("M-POST ", 0) == 0 ? "M-" + name : name;
}

class ReplyHandlingTest : public CCommandTest, public testing::WithParamInterface<ReplyCase> {
};

TEST_P(ReplyHandlingTest, LogsAndRequestsFollowTheReply)
{
    const ReplyCase& testCase = GetParam();
#ifdef _WIN32
    // Under Wine a reset reaches the socket as an orderly close, with no error to tell them apart.
    if (std::string(testCase.pszName).rfind("Reset", 0) == 0)
        GTEST_SKIP() << "a reset reads as a close here";
#endif
    for (const ScriptedReply& scripted : testCase.replies) {
        if (scripted.nCall < 0)
            m_pRouter->SetReply(scripted.pszAction, scripted.reply);
        else
            m_pRouter->SetReply(scripted.pszAction, scripted.nCall, scripted.reply);
    }

    if (testCase.bHeld)
        m_pRouter->HoldMapping(8499, true);
    // An unmap tells this PC's mapping by its address on the router's network.
    if (testCase.command == Command::Unmap) {
        LocalNetwork loopback;
        loopback.nAddress = inet_addr("127.0.0.1");
        loopback.nMask = inet_addr("255.0.0.0");
        SearchNetworks networks;
        networks.networks = {loopback};
        NetworkTesting::SetSearchNetworks(networks);
    }

    ASSERT_TRUE(Run(testCase.command));

    EXPECT_EQ(LogText(), DiscoveryLog() + testCase.strLogAfterDescriptionRequest);
    CString requests;
    for (const RecordedRequest& request : m_pRouter->GetRequests())
        requests += (requests.IsEmpty() ? "" : " ") + ShortName(request);
    EXPECT_EQ(requests, CString(testCase.pszRequests));
    EXPECT_EQ(m_nEnded, 1);
    EXPECT_EQ(m_bSucceeded, testCase.bSucceeded);
}

std::string CaseName(const testing::TestParamInfo<ReplyCase>& param)
{
    return param.param.pszName;
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyHandlingTest, testing::ValuesIn(DecisionAndCloseCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Mended, ReplyHandlingTest, testing::ValuesIn(SplitAndRefusedCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Hostile, ReplyHandlingTest, testing::ValuesIn(HostileCases()), CaseName);
} // namespace
