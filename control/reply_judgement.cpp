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

bool EntryComplete(const CString& envelope)
{
    return !envelope.IsEmpty() && !ValueBeforeTag(envelope, "</NewInternalClient>", '>').IsEmpty();
}

// What is searched for a fault: the envelope once it is whole, all so far before that.
// Bytes behind the envelope's end never count, or where TCP cut the reply would decide.
const char* FaultSearchText(const char* pszReply, const CString& envelope)
{
    return envelope.IsEmpty() ? pszReply : envelope.GetString();
}

std::uint32_t QualifyingServiceEnd(const char* pszDescription)
{
    static constexpr char kBegin[] = "<service>";
    static constexpr char kEnd[] = "</service>";
    const auto nLength = static_cast<std::uint32_t>(std::strlen(pszDescription));
    const auto nTypeLength = static_cast<std::uint32_t>(std::strlen(kServiceType));
    std::uint32_t nScan = 0;
    for (;;) {
        const int nBegin = FindNoCase(pszDescription, nScan, nLength, kBegin, sizeof kBegin - 1);
        if (nBegin < 0)
            return 0;
        const std::uint32_t nInner = static_cast<std::uint32_t>(nBegin) + sizeof kBegin - 1;
        const int nClose = FindNoCase(pszDescription, nInner, nLength, kEnd, sizeof kEnd - 1);
        if (nClose < 0)
            return 0;
        const auto nCloseAt = static_cast<std::uint32_t>(nClose);
        // An empty block ends the search, as it ends the reading of the control URL.
        if (nCloseAt == nInner)
            return 0;
        if (FindNoCase(pszDescription, nInner, nCloseAt, kServiceType, nTypeLength) >= 0)
            return nCloseAt + sizeof kEnd - 1;
        // As the control URL is read: the next block is looked for from this one's end marker.
        nScan = nCloseAt;
    }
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

CString JudgedDescription(const char* pszDescription)
{
    return CString(pszDescription, QualifyingServiceEnd(pszDescription));
}

ReplyVerdict JudgeReply(const char* pszReply, RequestKind nKind, bool bMPostInFlight)
{
    const int nStatus = HttpStatusCode(pszReply);
    const CString envelope = UpToEnvelopeEnd(pszReply);
    switch (nKind) {
    case DescriptionRequest:
        return ReadControlUrl(pszReply).IsEmpty() ? ReplyVerdict::Wait : ReplyVerdict::ServiceFound;

    case DeleteRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (Contains(FaultSearchText(pszReply, envelope), "errorcode"))
            return ReplyVerdict::NoOldMapping;
        // A fault's error code may still be on its way until the envelope is closed.
        return envelope.IsEmpty() ? ReplyVerdict::Wait : ReplyVerdict::OldMappingDeleted;

    case AddRequest:
        // The status needs its 12 bytes; judged earlier, a split status line reads as a failure.
        if (!BeginsWithHttp(pszReply) || std::strlen(pszReply) < 12)
            return ReplyVerdict::Wait;
        return nStatus == 200 ? ReplyVerdict::MappingAdded : ReplyVerdict::MappingFailed;

    case GetSpecificRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        return EntryComplete(envelope) ? ReplyVerdict::EntryReported : ReplyVerdict::Wait;

    case GetGenericRequest:
        if (nStatus == 405)
            return AnswerTo405(bMPostInFlight);
        if (Contains(FaultSearchText(pszReply, envelope), "errorcode"))
            return ReplyVerdict::ListEnded;
        return EntryComplete(envelope) ? ReplyVerdict::EntryReported : ReplyVerdict::Wait;

    case NoRequest:
        break;
    }
    return ReplyVerdict::Wait;
}
