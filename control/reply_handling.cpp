// How the control point acts on each verdict of the reply judgement, and on the
// device closing the connection before a reply was acted upon.
#include "control/control_point.h"
#include "control/reply_judgement.h"
#include "protocol/mapping_entry.h"
#include "protocol/text_scan.h"

namespace {
// The index is a 2-byte value on the wire: a device answering every index ends here.
constexpr unsigned kLastListIndex = 65535;
} // namespace

void CControlPoint::HandleReply(const CString& reply, RequestKind nKind)
{
    switch (JudgeReply(reply, nKind, m_deviceSocket.IsMPostInFlight())) {
    case ReplyVerdict::Wait:
        return;
    case ReplyVerdict::ResendAsMPost:
        Resend(nKind);
        return;
    case ReplyVerdict::RefusedMPost:
        Log("Device Refused the Request (HTTP 405).", false);
        CloseDevice(false);
        return;
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(reply);
        return;
    case ReplyVerdict::NoOldMapping:
        Log("No Existing Port Mappings Found.", false);
        OnOldMappingGone();
        return;
    case ReplyVerdict::OldMappingDeleted:
        Log("Deleted the old port mapping.", false);
        OnOldMappingGone();
        return;
    case ReplyVerdict::MappingAdded:
        Log("Device Port Mapping Complete!", false);
        SendGetSpecificEntry(false);
        return;
    case ReplyVerdict::MappingFailed:
        Log("Device Port Mapping Failed!", false);
        CloseDevice(false);
        return;
    case ReplyVerdict::EntryReported:
        OnEntryReported(reply, nKind);
        return;
    case ReplyVerdict::ListEnded:
        Log("End of List", false);
        CloseDevice(true);
        return;
    }
}

void CControlPoint::HandleDeviceClose(RequestKind nKind)
{
    switch (nKind) {
    case DescriptionRequest:
        EndCommand(false);
        return;
    case DeleteRequest:
    case GetSpecificRequest:
        Log("Device Closed Port.", false);
        EndCommand(false);
        return;
    case AddRequest:
        Log("Device Closed Port.", false);
        SendGetSpecificEntry(false);
        return;
    case GetGenericRequest:
        Log("Device Closed Port.", false);
        Log("End of List", false);
        EndCommand(true);
        return;
    case NoRequest:
        return;
    }
}

void CControlPoint::HandleExchangeFailed()
{
    EndCommand(false);
}

void CControlPoint::Resend(RequestKind nKind)
{
    switch (nKind) {
    case DeleteRequest:
        SendDeletePortMapping(true);
        return;
    case GetSpecificRequest:
        SendGetSpecificEntry(true);
        return;
    case GetGenericRequest:
        SendGetGenericEntry(true);
        return;
    default:
        return;
    }
}

void CControlPoint::OnDeviceDescribed(const CString& description)
{
    m_strControlUrl = ReadControlUrl(description);
    const CString modelName = ExtractBetween(description, "<modelname>", "</modelname>");
    const CString modelNumber = ExtractBetween(description, "<modelnumber>", "</modelnumber>");
    Log("Device Model: " + modelName + " " + modelNumber, false);
    if (m_bListAll) {
        m_nListIndex = 0;
        SendGetGenericEntry(false);
        Log("Requested All Port Mapping Entries (Waiting for Response)...\r\n", false);
    } else {
        SendDeletePortMapping(false);
    }
}

void CControlPoint::OnOldMappingGone()
{
    if (m_bUnmapOnly)
        CloseDevice(true);
    else
        SendAddPortMapping(false);
}

void CControlPoint::OnEntryReported(const CString& reply, RequestKind nKind)
{
    const PortMappingEntry entry = ReadPortMappingEntry(reply);
    if (nKind == GetSpecificRequest) {
        Log(FormatSpecificReport(entry), false);
        CloseDevice(true);
        return;
    }
    Log(FormatGenericReport(m_nListIndex, entry), false);
    if (m_nListIndex >= kLastListIndex) {
        Log("End of List", false);
        CloseDevice(true);
        return;
    }
    ++m_nListIndex;
    Log("Sending Request for Next Port Map Entry...", false);
    SendGetGenericEntry(false);
}

void CControlPoint::CloseDevice(bool bSucceeded)
{
    m_deviceSocket.Close();
    EndCommand(bSucceeded);
}
