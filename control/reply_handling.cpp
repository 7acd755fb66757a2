// How the control point acts on each verdict of the reply judgement, and on the
// device closing the connection before a reply was acted upon.
#include "control/control_point.h"
#include "control/log_texts.h"
#include "control/reply_judgement.h"
#include "protocol/chunked_reply.h"
#include "protocol/control_url.h"
#include "protocol/external_address.h"
#include "protocol/ipv4_text.h"
#include "protocol/mapping_entry.h"
#include "protocol/service_choice.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_errors.h"
#include "protocol/xml_text.h"

namespace {
// The index is a 2-byte value on the wire: a device answering every index ends here.
constexpr unsigned kLastListIndex = 65535;
} // namespace

void CControlPoint::OnDeviceReply(const CString& reply)
{
    // Judged as header and joined body, so chunk-size lines never split a value.
    const JoinedReply joined = JoinChunkedReply(reply);
    if (joined.nBody == ReplyBody::Malformed) {
        Log(LogText::kReplyMalformed, false);
        CloseDevice(false);
        return;
    }
    HandleReply(joined.strText);
}

void CControlPoint::HandleReply(const CString& reply)
{
    switch (JudgeReply(reply, m_command.nKind, m_command.bMPost)) {
    case ReplyVerdict::Wait:
        return;
    case ReplyVerdict::ResendAsMPost:
        Resend();
        return;
    case ReplyVerdict::RefusedMPost:
        Log(LogText::kMPostRefused, false);
        CloseDevice(false);
        return;
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(reply, false);
        return;
    case ReplyVerdict::NoMappingService:
        Log(LogText::kNoMappingService, false);
        CloseDevice(false);
        return;
    case ReplyVerdict::NoOldMapping:
        Log(LogText::kNoOldMapping, false);
        OnOldMappingGone();
        return;
    case ReplyVerdict::DeleteRefused:
        LogRouterError(reply);
        if (m_command.bUnmapOnly)
            CloseDevice(false);
        else
            SendAddPortMapping(false);
        return;
    case ReplyVerdict::OldMappingDeleted:
        Log(LogText::kOldMappingDeleted, false);
        OnOldMappingGone();
        return;
    case ReplyVerdict::MappingAdded:
        Log(LogText::kMappingAdded, false);
        SendGetSpecificEntry(false);
        return;
    case ReplyVerdict::MappingFailed:
        Log(LogText::kMappingFailed, false);
        LogRouterError(reply);
        CloseDevice(false);
        return;
    case ReplyVerdict::LookUpFailed:
        Log(LogText::kLookUpFailed, false);
        LogRouterError(reply);
        CloseDevice(false);
        return;
    case ReplyVerdict::EntryReported:
        OnEntryReported(reply);
        return;
    case ReplyVerdict::ListEnded:
        OnListEnded(reply);
        return;
    case ReplyVerdict::ExternalAddressGiven:
        OnExternalAddress(reply);
        return;
    case ReplyVerdict::ExternalAddressNotGiven:
        Log(LogText::kExternalAddressNotGiven, false);
        LogRouterError(reply);
        // The mapping is in place whatever the router says of its own address.
        CloseDevice(true);
        return;
    }
}

void CControlPoint::OnDeviceClosed()
{
    switch (m_command.nKind) {
    case DescriptionRequest:
        OnDescriptionClosed();
        return;
    case DeleteRequest:
    case GetSpecificRequest:
        Log(LogText::kDeviceClosed, false);
        EndCommand(false);
        return;
    case AddRequest:
        Log(LogText::kDeviceClosed, false);
        SendGetSpecificEntry(false);
        return;
    case GetGenericRequest:
        Log(LogText::kDeviceClosed, false);
        Log(LogText::kEndOfList, false);
        EndCommand(true);
        return;
    case ExternalAddressRequest:
        Log(LogText::kExternalAddressNotGiven, false);
        EndCommand(true);
        return;
    case NoRequest:
        return;
    }
}

void CControlPoint::OnDeviceFailed(DeviceFailure nFailure)
{
    switch (nFailure) {
    case DeviceFailure::NoConnection:
        break;
    case DeviceFailure::ConnectFailed:
        Log(LogText::kConnectFailed, false);
        break;
    case DeviceFailure::ReplyTooLarge:
        Log(LogText::kReplyTooLarge, false);
        break;
    }
    EndCommand(false);
}

void CControlPoint::Resend()
{
    switch (m_command.nKind) {
    case DeleteRequest:
        SendDeletePortMapping(true);
        return;
    case GetSpecificRequest:
        SendGetSpecificEntry(true);
        return;
    case GetGenericRequest:
        SendGetGenericEntry(true);
        return;
    case ExternalAddressRequest:
        SendGetExternalAddress(true);
        return;
    default:
        return;
    }
}

void CControlPoint::OnDescriptionClosed()
{
    // What the device sent before closing is all the description there is.
    const CString description = JoinChunkedReply(m_deviceSocket.GetReply()).strText;
    if (!description.IsEmpty() && JudgeDescription(description, true) == ReplyVerdict::ServiceFound) {
        OnDeviceDescribed(description, true);
        return;
    }
    if (!description.IsEmpty())
        Log(LogText::kNoMappingService, false);
    CloseDevice(false);
}

void CControlPoint::OnDeviceDescribed(const CString& description, bool bDeviceClosed)
{
    const MappingService service =
        ChooseMappingService(description, bDeviceClosed || DescriptionComplete(description));
    const CString modelName = DecodeXmlText(ExtractBetween(description, "<modelname>", "</modelname>"));
    const CString modelNumber = DecodeXmlText(ExtractBetween(description, "<modelnumber>", "</modelnumber>"));
    Log(CString(LogText::kDeviceModel) + modelName + " " + modelNumber, false);
    if (!TextEquals(service.strServiceType, kServiceType))
        Log(CString(LogText::kDeviceService) + service.strServiceType, false);
    const DeviceUrl descriptionUrl{m_strDeviceHost, static_cast<long>(m_nDevicePort), m_strDescriptionPath};
    const ControlTarget target = ResolveControlUrl(
        service.strControlUrl, ExtractBetween(description, "<urlbase>", "</urlbase>"), descriptionUrl);
    // The description's host is the one that answered the search; no other may receive
    // what the command sends.
    if (target.bElsewhere) {
        Log(LogText::kControlUrlElsewhere, false);
        CloseDevice(false);
        return;
    }
    m_strServiceType = service.strServiceType;
    m_strControlUrl = target.strPath;
    // From here on the device's port is the control URL's: every request goes there.
    m_nDevicePort = target.nPort;
    if (m_command.bListAll) {
        m_command.nListIndex = 0;
        SendGetGenericEntry(false);
        Log(LogText::kListRequested, false);
    } else {
        SendDeletePortMapping(false);
    }
}

void CControlPoint::OnOldMappingGone()
{
    if (m_command.bUnmapOnly)
        CloseDevice(true);
    else
        SendAddPortMapping(false);
}

void CControlPoint::OnEntryReported(const CString& reply)
{
    const PortMappingEntry entry = ReadPortMappingEntry(reply);
    if (m_command.nKind == GetSpecificRequest) {
        Log(FormatSpecificReport(entry), false);
        SendGetExternalAddress(false);
        return;
    }
    Log(FormatGenericReport(m_command.nListIndex, entry), false);
    if (m_command.nListIndex >= kLastListIndex) {
        Log(LogText::kEndOfList, false);
        CloseDevice(true);
        return;
    }
    ++m_command.nListIndex;
    Log(LogText::kNextEntryRequested, false);
    SendGetGenericEntry(false);
}

void CControlPoint::CloseDevice(bool bSucceeded)
{
    m_deviceSocket.Close();
    EndCommand(bSucceeded);
}

void CControlPoint::LogRouterError(const CString& reply)
{
    const UpnpError error = ReadUpnpError(reply);
    if (error.nCode != 0)
        Log(FormatRouterError(error), false);
}

void CControlPoint::OnListEnded(const CString& reply)
{
    Log(LogText::kEndOfList, false);
    // Past the last entry any fault is the list's end; at index 0 only "no entry there" is.
    const UpnpError error = ReadUpnpError(reply);
    if (m_command.nListIndex == 0 && error.nCode != 0 && error.nCode != 713 && error.nCode != 714) {
        Log(FormatRouterError(error), false);
        CloseDevice(false);
        return;
    }
    CloseDevice(true);
}

void CControlPoint::OnExternalAddress(const CString& reply)
{
    CString address;
    ReadExternalAddress(reply, address);
    Log(LogText::kExternalAddress + address, false);
    if (!IsPublicIpv4(address))
        Log(LogText::kExternalAddressNotPublic, false);
    CloseDevice(true);
}
