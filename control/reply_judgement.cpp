#include "control/reply_judgement.h"

#include "protocol/mapping_entry.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_names.h"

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
} // namespace

CString ReadControlUrl(const char* pszDescription)
{
    const CString service = ExtractBetween(pszDescription, "<service>", "</service>", kServiceType);
    return ExtractBetween(service, "<controlurl>", "</controlurl>");
}

ReplyVerdict JudgeReply(const char* pszReply, RequestKind nKind, bool bMPostInFlight)
{
    const int nStatus = HttpStatusCode(pszReply);
    switch (nKind) {
    case DescriptionRequest:
        return ReadControlUrl(pszReply).IsEmpty() ? ReplyVerdict::Wait : ReplyVerdict::ServiceFound;

    case DeleteRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (Contains(pszReply, "errorcode"))
            return ReplyVerdict::NoOldMapping;
        // A fault's error code may still be on its way until the envelope is closed.
        if (Contains(pszReply, "envelope") && HasEnvelopeEnd(pszReply))
            return ReplyVerdict::OldMappingDeleted;
        return ReplyVerdict::Wait;

    case AddRequest:
        // The status needs its 12 bytes; judged earlier, a split status line reads as a failure.
        if (!BeginsWithHttp(pszReply) || std::strlen(pszReply) < 12)
            return ReplyVerdict::Wait;
        return nStatus == 200 ? ReplyVerdict::MappingAdded : ReplyVerdict::MappingFailed;

    case GetSpecificRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        return EntryComplete(pszReply) ? ReplyVerdict::EntryReported : ReplyVerdict::Wait;

    case GetGenericRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (Contains(pszReply, "errorcode"))
            return ReplyVerdict::ListEnded;
        return EntryComplete(pszReply) ? ReplyVerdict::EntryReported : ReplyVerdict::Wait;

    case NoRequest:
        break;
    }
    return ReplyVerdict::Wait;
}
