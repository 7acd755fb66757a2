#include "control/reply_judgement.h"

#include "protocol/device_reply.h"
#include "protocol/external_address.h"
#include "protocol/mapping_entry.h"
#include "protocol/service_choice.h"
#include "protocol/upnp_errors.h"

#include <iterator>

namespace {
enum class Form { Any, Post, MPost };
enum class Status { Any, Unread, Is405, Is200, Given };
enum class Ending { Any, Enveloped, Whole, WholeOrClosed };
enum class Fault { Any, Given, NoSuchEntry };
enum class Values { Any, Given };

struct Row {
    RequestKind nKind;
    Form nForm;
    Status nStatus;
    Ending nEnding;
    Fault nFault;
    Values nValues;
    ReplyVerdict verdict;
};

// First fitting row wins; no fitting row means Wait. A fault is a refusal in a reply of
// any status; every step but the adds answers a 405 by resending once in the M-POST form,
// never without end.
constexpr Row kTable[] = {
    {DeleteRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {DeleteRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::RefusedMPost},
    // 714 is the delete's word for "there was no such mapping"; so is a fault without a code.
    {DeleteRequest, Form::Any, Status::Any, Ending::Whole, Fault::NoSuchEntry, Values::Any, ReplyVerdict::NoOldMapping},
    {DeleteRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::DeleteRefused},
    {DeleteRequest, Form::Any, Status::Any, Ending::Enveloped, Fault::Any, Values::Any, ReplyVerdict::OldMappingDeleted},

    // Judged before its 12 bytes, a split status line would read as a failure. A 200 waits
    // for its body: some routers send their fault with status 200.
    {AddRequest, Form::Any, Status::Unread, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::Wait},
    {AddRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::MappingFailed},
    {AddRequest, Form::Any, Status::Is200, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::MappingAdded},
    {AddRequest, Form::Any, Status::Any, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::MappingFailed},

    // The port the router chose comes in the body, so this add waits for the whole reply.
    {AddAnyRequest, Form::Any, Status::Unread, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::Wait},
    {AddAnyRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::MappingFailed},
    {AddAnyRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Given, ReplyVerdict::MappingAdded},
    {AddAnyRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::MappingFailed},

    {GetSpecificRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {GetSpecificRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::RefusedMPost},
    {GetSpecificRequest, Form::Any, Status::Any, Ending::Enveloped, Fault::Any, Values::Given, ReplyVerdict::EntryReported},
    {GetSpecificRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::LookUpFailed},

    {GetGenericRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {GetGenericRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::RefusedMPost},
    {GetGenericRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::ListEnded},
    {GetGenericRequest, Form::Any, Status::Any, Ending::Enveloped, Fault::Any, Values::Given, ReplyVerdict::EntryReported},

    // A fault first, as a fault closes its envelope too; the document is read only once the
    // reply is whole.
    {ListRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {ListRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::PortListingRefused},
    {ListRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::PortListingRefused},
    {ListRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Given, ReplyVerdict::PortListingGiven},
    {ListRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any,
     ReplyVerdict::PortListingRefused},

    {ExternalAddressRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {ExternalAddressRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any,
     ReplyVerdict::ExternalAddressNotGiven},
    {ExternalAddressRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any,
     ReplyVerdict::ExternalAddressNotGiven},
    // Given only once the reply is whole: a fault behind the value would otherwise turn
    // the verdict depending on where the reply was cut.
    {ExternalAddressRequest, Form::Any, Status::Any, Ending::Whole, Fault::Any, Values::Given,
     ReplyVerdict::ExternalAddressGiven},
    {ExternalAddressRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any,
     ReplyVerdict::ExternalAddressNotGiven},

    {StatusInfoRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {StatusInfoRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any,
     ReplyVerdict::StatusInfoNotGiven},
    {StatusInfoRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any,
     ReplyVerdict::StatusInfoNotGiven},
    {StatusInfoRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Given,
     ReplyVerdict::StatusInfoGiven},
    {StatusInfoRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any,
     ReplyVerdict::StatusInfoNotGiven},

    // The firewall's steps: a fault first, as a fault closes its envelope too.
    {FirewallStatusRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {FirewallStatusRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {FirewallStatusRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::FirewallRefused},
    {FirewallStatusRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Given, ReplyVerdict::FirewallAnswered},
    {FirewallStatusRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {AddPinholeRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {AddPinholeRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {AddPinholeRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::FirewallRefused},
    {AddPinholeRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Given, ReplyVerdict::FirewallAnswered},
    {AddPinholeRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {UpdatePinholeRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {UpdatePinholeRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {UpdatePinholeRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::FirewallRefused},
    {UpdatePinholeRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Any, ReplyVerdict::FirewallAnswered},
    {UpdatePinholeRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {DeletePinholeRequest, Form::Post, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::ResendAsMPost},
    {DeletePinholeRequest, Form::MPost, Status::Is405, Ending::Any, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
    {DeletePinholeRequest, Form::Any, Status::Any, Ending::Whole, Fault::Given, Values::Any, ReplyVerdict::FirewallRefused},
    {DeletePinholeRequest, Form::Any, Status::Is200, Ending::Whole, Fault::Any, Values::Any, ReplyVerdict::FirewallAnswered},
    {DeletePinholeRequest, Form::Any, Status::Given, Ending::WholeOrClosed, Fault::Any, Values::Any, ReplyVerdict::FirewallRefused},
};

bool Fits(const Row& row, const ReplyFacts& facts, RequestKind nKind, bool bMPost)
{
    if (row.nKind != nKind)
        return false;
    if ((row.nForm == Form::Post && bMPost) || (row.nForm == Form::MPost && !bMPost))
        return false;
    switch (row.nStatus) {
    case Status::Any: break;
    case Status::Unread: if (facts.bStatusLineRead) return false; break;
    case Status::Is405: if (facts.nStatus != 405) return false; break;
    case Status::Is200: if (facts.nStatus != 200) return false; break;
    case Status::Given: if (facts.nStatus == 0) return false; break;
    }
    switch (row.nEnding) {
    case Ending::Any: break;
    case Ending::Enveloped: if (!facts.bEnvelopeClosed) return false; break;
    case Ending::Whole: if (!facts.bWhole) return false; break;
    case Ending::WholeOrClosed: if (!facts.bWhole && !facts.bClosedWithoutLength) return false; break;
    }
    if ((row.nFault == Fault::Given && !facts.bFault) || (row.nFault == Fault::NoSuchEntry && !facts.bNoSuchEntryFault))
        return false;
    return row.nValues == Values::Any || facts.bValues;
}
} // namespace

ReplyFacts ReadReplyFacts(CDeviceReply& reply, RequestKind nKind, bool bReplyEnded)
{
    const CHttpReplyReader& http = reply.Http();
    const CSoapReply& soap = reply.Soap();
    ReplyFacts facts;
    facts.bStatusLineRead = http.StatusLineArrived() && http.BeginsWithHttp();
    facts.nStatus = http.StatusCode();
    facts.bEnvelopeClosed = soap.EnvelopeClosed();
    facts.bWhole = facts.bEnvelopeClosed || http.BodyComplete();
    facts.bClosedWithoutLength = bReplyEnded && http.BodyFraming() == CHttpReplyReader::Framing::UntilClose;
    // A fault's error code may still be on its way until the reply is whole.
    facts.bFault = soap.HasFault() && facts.bWhole;
    if (facts.bFault) {
        const int nCode = ReadUpnpError(soap).nCode;
        facts.bNoSuchEntryFault = nCode == 0 || nCode == 714;
    }
    switch (nKind) {
    case ExternalAddressRequest: facts.bValues = NamesExternalAddress(soap); break;
    case StatusInfoRequest: facts.bValues = soap.Value("NewConnectionStatus") != nullptr; break;
    case FirewallStatusRequest: facts.bValues = soap.Value("FirewallEnabled") != nullptr; break;
    case AddPinholeRequest: facts.bValues = soap.Value("UniqueID") != nullptr; break;
    case AddAnyRequest: facts.bValues = soap.Value("NewReservedPort") != nullptr; break;
    case ListRequest: facts.bValues = soap.Value("NewPortListing") != nullptr; break;
    default: facts.bValues = EntryNamesClient(soap); break;
    }
    return facts;
}

ReplyVerdict JudgeFacts(const ReplyFacts& facts, RequestKind nKind, bool bMPostInFlight)
{
    for (const Row& row : kTable) {
        if (Fits(row, facts, nKind, bMPostInFlight))
            return row.verdict;
    }
    return ReplyVerdict::Wait;
}

ReplyVerdict JudgeDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    const bool bComplete = bDeviceClosed || description.IsComplete();
    if (ChooseMappingService(description, bComplete).IsFound())
        return ReplyVerdict::ServiceFound;
    return bComplete ? ReplyVerdict::NoMappingService : ReplyVerdict::Wait;
}

ReplyVerdict JudgeReply(CDeviceReply& reply, RequestKind nKind, bool bMPostInFlight, bool bReplyEnded)
{
    if (nKind == DescriptionRequest)
        return JudgeDescription(reply.Description(), bReplyEnded);
    if (nKind == NoRequest)
        return ReplyVerdict::Wait;
    return JudgeFacts(ReadReplyFacts(reply, nKind, bReplyEnded), nKind, bMPostInFlight);
}
