// How the UPnP session acts on each verdict of the reply judgement, and on the
// device closing the connection before a reply was acted upon.
#include "control/upnp_session.h"
#include "control/log_texts.h"
#include "control/device_failure_line.h"
#include "control/local_addresses.h"
#include "control/reply_judgement.h"
#include "protocol/control_url.h"
#include "protocol/device_reply.h"
#include "protocol/device_text.h"
#include "protocol/external_address.h"
#include "protocol/ipv4_text.h"
#include "protocol/lease_words.h"
#include "protocol/mapping_entry.h"
#include "protocol/service_choice.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_errors.h"

namespace {
// The index is a 2-byte value on the wire: a device answering every index ends here.
constexpr unsigned kLastListIndex = 65535;

UpnpError ShownError(UpnpError error)
{
    error.strDescription = ShownDeviceText(error.strDescription);
    return error;
}
} // namespace

void CUpnpSession::OnDeviceReply(CDeviceReply& reply)
{
    if (reply.Http().IsMalformed()) {
        Log(LogText::kReplyMalformed);
        CloseDevice(false);
        return;
    }
    HandleReply(reply, false);
}

bool CUpnpSession::HandleReply(CDeviceReply& reply, bool bReplyEnded)
{
    const ReplyVerdict verdict = JudgeReply(reply, m_command.nKind, m_command.bMPost, bReplyEnded);
    if (m_command.nMode == CommandMode::Renew && verdict != ReplyVerdict::Wait && verdict != ReplyVerdict::ResendAsMPost)
        return HandleRenewal(verdict, reply.Soap());
    switch (verdict) {
    case ReplyVerdict::Wait:
        return false;
    case ReplyVerdict::ResendAsMPost:
        Resend();
        return true;
    case ReplyVerdict::RefusedMPost:
        Log(LogText::kMPostRefused);
        CloseDevice(false);
        return true;
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(reply.Description(), bReplyEnded);
        return true;
    case ReplyVerdict::NoMappingService:
        Log(LogText::kNoMappingService);
        CloseDevice(false);
        return true;
    case ReplyVerdict::NoOldMapping:
        Log(LogText::kNoOldMapping);
        OnOldMappingGone();
        return true;
    case ReplyVerdict::DeleteRefused:
        LogRouterError(reply.Soap());
        if (m_command.IsRemoval())
            CloseDevice(false);
        else
            SendAddPortMapping(false);
        return true;
    case ReplyVerdict::OldMappingDeleted:
        Log(LogText::kOldMappingDeleted);
        OnOldMappingGone();
        return true;
    case ReplyVerdict::MappingAdded:
        Log(LogText::kMappingAdded);
        SendGetSpecificEntry(false);
        return true;
    case ReplyVerdict::MappingFailed:
        if (RetryAddWithOtherLease(reply.Soap()))
            return true;
        Log(LogText::kMappingFailed);
        LogRouterError(reply.Soap());
        CloseDevice(false);
        return true;
    case ReplyVerdict::LookUpFailed:
        Log(LogText::kLookUpFailed);
        LogRouterError(reply.Soap());
        CloseDevice(false);
        return true;
    case ReplyVerdict::EntryReported:
        OnEntryReported(reply.Soap());
        return true;
    case ReplyVerdict::ListEnded:
        OnListEnded(reply.Soap());
        return true;
    case ReplyVerdict::ExternalAddressGiven:
        OnExternalAddress(reply.Soap());
        return true;
    case ReplyVerdict::ExternalAddressNotGiven:
        Log(LogText::kExternalAddressNotGiven);
        LogRouterError(reply.Soap());
        // The mapping is in place whatever the router says of its own address.
        CloseDevice(true);
        return true;
    case ReplyVerdict::FirewallAnswered:
    case ReplyVerdict::FirewallRefused:
        // The firewall's steps are the pinhole session's; this session sends none.
        return false;
    }
    return false;
}

void CUpnpSession::OnDeviceClosed()
{
    if (m_command.nKind == DescriptionRequest) {
        OnDescriptionClosed();
        return;
    }
    // A reply without a length runs to the close: what has arrived is all of it.
    if (HandleReply(m_deviceSocket.Reply(), true))
        return;
    if (m_command.nMode == CommandMode::Renew) {
        Log(LogText::kDeviceClosed);
        Log(LogText::kRenewalFailed);
        EndCommand(false);
        return;
    }
    switch (m_command.nKind) {
    case DeleteRequest:
    case GetSpecificRequest:
        Log(LogText::kDeviceClosed);
        EndCommand(false);
        return;
    case AddRequest:
        Log(LogText::kDeviceClosed);
        SendGetSpecificEntry(false);
        return;
    case GetGenericRequest:
        Log(LogText::kDeviceClosed);
        Log(LogText::kEndOfList);
        EndCommand(true);
        return;
    case ExternalAddressRequest:
        Log(LogText::kExternalAddressNotGiven);
        EndCommand(true);
        return;
    case DescriptionRequest:
    case NoRequest:
    case FirewallStatusRequest:
    case AddPinholeRequest:
    case UpdatePinholeRequest:
    case DeletePinholeRequest:
        return;
    }
}

void CUpnpSession::OnDeviceFailed(DeviceFailure nFailure)
{
    Log(DeviceFailureLine(nFailure));
    EndCommand(false);
}

void CUpnpSession::Resend()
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

void CUpnpSession::OnDescriptionClosed()
{
    // What the device sent before closing is all the description there is.
    const CDeviceDescription& description = m_deviceSocket.Reply().Description();
    if (JudgeDescription(description, true) == ReplyVerdict::ServiceFound) {
        OnDeviceDescribed(description, true);
        return;
    }
    // A description cut short is the device's doing; a whole one without a service, the router's.
    Log(description.IsComplete() ? LogText::kNoMappingService : LogText::kDeviceClosed);
    CloseDevice(false);
}

void CUpnpSession::OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed)
{
    const MappingService service = ChooseMappingService(description, bDeviceClosed || description.IsComplete());
    Log(CString(LogText::kDeviceModel) + ShownDeviceText(description.ModelName()) + " " +
            ShownDeviceText(description.ModelNumber()));
    m_facts.strModel = ShownDeviceText(description.ModelName()) + " " + ShownDeviceText(description.ModelNumber());
    m_facts.strServiceType = ShownDeviceText(service.strServiceType);
    if (!TextEquals(service.strServiceType, kServiceType))
        Log(CString(LogText::kDeviceService) + ShownDeviceText(service.strServiceType));
    LogReach();
    const DeviceUrl descriptionUrl{m_strDeviceHost, static_cast<long>(m_nDevicePort), m_strDescriptionPath};
    const ControlTarget target = ResolveControlUrl(
        service.strControlUrl, description.UrlBase(), descriptionUrl);
    // The description's host is the one that answered the search; no other may receive
    // what the command sends.
    if (target.bElsewhere) {
        Log(LogText::kControlUrlElsewhere);
        CloseDevice(false);
        return;
    }
    m_strServiceType = service.strServiceType;
    m_strControlUrl = target.strPath;
    // From here on the device's port is the control URL's: every request goes there.
    m_nDevicePort = target.nPort;
    if (m_command.nMode == CommandMode::Check) {
        SendGetExternalAddress(false);
    } else if (m_command.nMode == CommandMode::List) {
        m_command.nListIndex = 0;
        SendGetGenericEntry(false);
        Log(LogText::kListRequested);
    } else {
        SendDeletePortMapping(false);
    }
}

void CUpnpSession::OnOldMappingGone()
{
    if (m_command.IsRemoval())
        CloseDevice(true);
    else
        SendAddPortMapping(false);
}

void CUpnpSession::OnEntryReported(const CSoapReply& reply)
{
    const PortMappingEntry entry = ShownEntry(ReadPortMappingEntry(reply));
    if (m_command.nKind == GetSpecificRequest) {
        Log(FormatSpecificReport(entry));
        NoteGranted(entry);
        LogLease();
        SendGetExternalAddress(false);
        return;
    }
    Log(FormatGenericReport(m_command.nListIndex, entry));
    m_facts.entries.push_back(entry);
    if (m_command.nListIndex >= kLastListIndex) {
        Log(LogText::kEndOfList);
        CloseDevice(true);
        return;
    }
    ++m_command.nListIndex;
    Log(LogText::kNextEntryRequested);
    SendGetGenericEntry(false);
}

// Routers differ on leases: some take only a permanent one (725, seen on MikroTik and
// ZyXEL), some refuse one or the other as invalid (402); IGD v2 has no permanent lease.
bool CUpnpSession::RetryAddWithOtherLease(const CSoapReply& reply)
{
    if (m_bLeaseRetried)
        return false;
    const int nCode = ReadUpnpError(reply).nCode;
    const bool bAskedPermanent = m_request.nLeaseSeconds == 0;
    const char* pszRetry = nullptr;
    unsigned nLease = 0;
    if (!bAskedPermanent && (nCode == 725 || nCode == 402)) {
        pszRetry = LogText::kRetryPermanentLease;
    } else if (bAskedPermanent && nCode == 402 && TextEquals(m_strServiceType, kIpV2ServiceType)) {
        pszRetry = LogText::kRetryOneWeekLease;
        nLease = kOneWeekSeconds;
    } else {
        return false;
    }
    LogRouterError(reply);
    Log(pszRetry);
    m_bLeaseRetried = true;
    m_request.nLeaseSeconds = nLease;
    SendAddPortMapping(false);
    return true;
}

// A renewal says one line when it succeeds: the look-up finds the mapping (or the router
// lost it and it is made anew), the add asks for the lease again, a look-up reads it.
bool CUpnpSession::HandleRenewal(ReplyVerdict verdict, const CSoapReply& reply)
{
    const bool bFound = verdict == ReplyVerdict::EntryReported;
    if (m_command.nRenewStep == 0 && (bFound || verdict == ReplyVerdict::LookUpFailed)) {
        if (!bFound)
            Log(LogText::kMappingLost);
        m_command.nRenewStep = 1;
        SendAddPortMapping(false);
        return true;
    }
    if (m_command.nRenewStep == 1 && verdict == ReplyVerdict::MappingAdded) {
        m_command.nRenewStep = 2;
        SendGetSpecificEntry(false);
        return true;
    }
    if (m_command.nRenewStep == 2 && bFound) {
        NoteGranted(ReadPortMappingEntry(reply));
        Log(FormatLeaseRenewed(m_granted.nLeaseSeconds));
        CloseDevice(true);
        return true;
    }
    LogRouterError(reply);
    Log(LogText::kRenewalFailed);
    CloseDevice(false);
    return true;
}

// The look-up's report stays as it is; the lease in words follows it.
void CUpnpSession::LogLease()
{
    for (const CString& line : LeaseLines(m_granted.nLeaseSeconds, m_request.nLeaseSeconds, m_request.strRenewalHint))
        Log(line);
}

void CUpnpSession::CloseDevice(bool bSucceeded)
{
    m_deviceSocket.Close();
    EndCommand(bSucceeded);
}

void CUpnpSession::LogRouterError(const CSoapReply& reply)
{
    const UpnpError error = ShownError(ReadUpnpError(reply));
    if (error.nCode != 0)
        Log(FormatRouterError(error));
}

void CUpnpSession::OnListEnded(const CSoapReply& reply)
{
    Log(LogText::kEndOfList);
    // Past the last entry any fault is the list's end; at index 0 only "no entry there" is.
    const UpnpError error = ShownError(ReadUpnpError(reply));
    if (m_command.nListIndex == 0 && error.nCode != 0 && error.nCode != 713 && error.nCode != 714) {
        Log(FormatRouterError(error));
        CloseDevice(false);
        return;
    }
    CloseDevice(true);
}

// Behind a shared or private IPv4 address, this PC's public IPv6 address may still be let in.
void CUpnpSession::PointToIpv6()
{
    const CString address = PublicIpv6Address(ReadLocalAddressesV6());
    if (address.IsEmpty())
        return;
    Log(LogText::kPublicIpv6 + address + LogText::kPublicIpv6End);
    if (!m_request.strMapCommand.IsEmpty())
    {
        CString line;
        line.Format("Run %s%s --address %s %u.", m_request.strMapCommand.GetString(), m_request.bTcp ? "" : " --udp",
                    address.GetString(), m_request.nPort);
        Log(line);
    }
}

void CUpnpSession::OnExternalAddress(const CSoapReply& reply)
{
    CString address;
    ReadExternalAddress(reply, address);
    m_granted.strExternalAddress = ShownDeviceText(address);
    m_facts.bExternalAddressGiven = true;
    m_facts.strExternalAddress = m_granted.strExternalAddress;
    Log(LogText::kExternalAddress + m_granted.strExternalAddress);
    if (!IsPublicIpv4(address)) {
        Log(LogText::kExternalAddressNotPublic);
        if (m_command.nMode != CommandMode::Check)
            PointToIpv6();
    }
    CloseDevice(true);
}
