#include "control/reply_judgement.h"

#include "protocol/external_address.h"
#include "protocol/http_length.h"
#include "protocol/mapping_entry.h"
#include "protocol/service_choice.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_errors.h"

#include <cstring>

namespace {
bool Contains(const char* pszReply, const char* pszWord)
{
    return FindNoCase(pszReply, 0, static_cast<std::uint32_t>(std::strlen(pszReply)), pszWord,
                      static_cast<std::uint32_t>(std::strlen(pszWord))) >= 0;
}

ReplyVerdict AnswerTo405(bool bMPostInFlight)
{
    // Never resend without end: the M-POST form is the last thing to try.
    return bMPostInFlight ? ReplyVerdict::RefusedMPost : ReplyVerdict::ResendAsMPost;
}

bool EntryComplete(const char* pszReply)
{
    // A value whose closing tag has not arrived would be reported empty.
    return !ValueBeforeTag(pszReply, "</NewInternalClient>", '>').IsEmpty() && HasEnvelopeEnd(pszReply);
}

bool BeginsWithHttp(const char* pszReply)
{
    return std::strlen(pszReply) >= 4 && FindNoCase(pszReply, 0, 4, "HTTP", 4) == 0;
}

// A SOAP fault whose error code and description can no longer be on their way.
bool FaultComplete(const char* pszReply)
{
    return Contains(pszReply, "errorcode") &&
           (HasEnvelopeEnd(pszReply) || ReadHttpBodyState(pszReply) == HttpBodyState::BodyComplete);
}

// Nothing more of a refusal is to come: its fault is whole, the body that the headers
// announce is in, or headers without a length carry no SOAP document to wait for.
bool RefusalComplete(const char* pszReply)
{
    if (HasEnvelopeEnd(pszReply))
        return true;
    switch (ReadHttpBodyState(pszReply)) {
    case HttpBodyState::BodyComplete:
        return true;
    case HttpBodyState::LengthUnknown:
        return !Contains(pszReply, "envelope");
    default:
        return false;
    }
}

// 714 is the delete's word for "there was no such mapping"; so is a fault without a code.
ReplyVerdict JudgeDeleteFault(const char* pszReply)
{
    const int nCode = ReadUpnpError(pszReply).nCode;
    return nCode == 0 || nCode == 714 ? ReplyVerdict::NoOldMapping : ReplyVerdict::DeleteRefused;
}

ReplyVerdict JudgeExternalAddress(const char* pszReply, int nStatus, bool bMPostInFlight)
{
    if (nStatus == 405)
        return bMPostInFlight ? ReplyVerdict::ExternalAddressNotGiven : ReplyVerdict::ResendAsMPost;
    if (FaultComplete(pszReply))
        return ReplyVerdict::ExternalAddressNotGiven;
    CString address;
    if (ReadExternalAddress(pszReply, address))
        return ReplyVerdict::ExternalAddressGiven;
    if (nStatus != 0 && RefusalComplete(pszReply))
        return ReplyVerdict::ExternalAddressNotGiven;
    return ReplyVerdict::Wait;
}
} // namespace

ReplyVerdict JudgeDescription(const char* pszDescription, bool bDeviceClosed)
{
    const bool bComplete = bDeviceClosed || DescriptionComplete(pszDescription);
    if (ChooseMappingService(pszDescription, bComplete).IsFound())
        return ReplyVerdict::ServiceFound;
    return bComplete ? ReplyVerdict::NoMappingService : ReplyVerdict::Wait;
}

ReplyVerdict JudgeReply(const char* pszReply, RequestKind nKind, bool bMPostInFlight)
{
    const int nStatus = HttpStatusCode(pszReply);
    switch (nKind) {
    case DescriptionRequest:
        return JudgeDescription(pszReply, false);

    case DeleteRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (FaultComplete(pszReply))
            return JudgeDeleteFault(pszReply);
        // A fault's error code may still be on its way until the envelope is closed.
        if (Contains(pszReply, "envelope") && HasEnvelopeEnd(pszReply))
            return ReplyVerdict::OldMappingDeleted;
        return ReplyVerdict::Wait;

    case AddRequest:
        // The status needs its 12 bytes; judged earlier, a split status line reads as a failure.
        if (!BeginsWithHttp(pszReply) || std::strlen(pszReply) < 12)
            return ReplyVerdict::Wait;
        if (nStatus == 200)
            return ReplyVerdict::MappingAdded;
        // The router's reason comes in the body behind the status line.
        return RefusalComplete(pszReply) ? ReplyVerdict::MappingFailed : ReplyVerdict::Wait;

    case GetSpecificRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (EntryComplete(pszReply))
            return ReplyVerdict::EntryReported;
        return FaultComplete(pszReply) ? ReplyVerdict::LookUpFailed : ReplyVerdict::Wait;

    case GetGenericRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (FaultComplete(pszReply))
            return ReplyVerdict::ListEnded;
        return EntryComplete(pszReply) ? ReplyVerdict::EntryReported : ReplyVerdict::Wait;

    case ExternalAddressRequest:
        return JudgeExternalAddress(pszReply, nStatus, bMPostInFlight);

    case NoRequest:
        break;
    }
    return ReplyVerdict::Wait;
}
