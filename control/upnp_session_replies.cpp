// How the UPnP session acts on its description and on each verdict of the reply
// judgement, and on the device closing the connection before a reply was acted upon.
#include "control/upnp_session.h"
#include "control/log_texts.h"
#include "control/local_addresses.h"
#include "control/reply_judgement.h"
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
} // namespace

// Waits only for a description that may still name a service further on.
bool CUpnpSession::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    if (m_bAskingRemembered && !ConfirmRemembered(description, bDeviceClosed))
        return !m_bAskingRemembered;
    switch (JudgeDescription(description, bDeviceClosed)) {
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(description, bDeviceClosed);
        return true;
    case ReplyVerdict::NoMappingService:
        Log(CDeviceExchange::MissingServiceLine(description, bDeviceClosed, LogText::kNoMappingService));
        EndCommand(false);
        return true;
    default:
        return false;
    }
}

void CUpnpSession::OnVerdict(ReplyVerdict verdict, const CSoapReply& reply)
{
    if (m_command.nMode == CommandMode::Renew) {
        HandleRenewal(verdict, reply);
        return;
    }
    switch (verdict) {
    case ReplyVerdict::RefusedMPost:
        Log(LogText::kMPostRefused);
        EndCommand(false);
        return;
    case ReplyVerdict::NoOldMapping:
        Log(LogText::kNoOldMapping);
        OnOldMappingGone();
        return;
    case ReplyVerdict::DeleteRefused:
        LogRouterError(reply);
        if (m_command.IsRemoval())
            EndCommand(false);
        else
            SendAddPortMapping(false);
        return;
    case ReplyVerdict::OldMappingDeleted:
        Log(LogText::kOldMappingDeleted);
        OnOldMappingGone();
        return;
    case ReplyVerdict::MappingAdded:
        Log(LogText::kMappingAdded);
        SendGetSpecificEntry(false);
        return;
    case ReplyVerdict::MappingFailed:
        if (RetryAddWithOtherLease(reply))
            return;
        Log(LogText::kMappingFailed);
        LogRouterError(reply);
        EndCommand(false);
        return;
    case ReplyVerdict::LookUpFailed:
        Log(LogText::kLookUpFailed);
        LogRouterError(reply);
        EndCommand(false);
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
        Log(LogText::kExternalAddressNotGiven);
        LogRouterError(reply);
        // The mapping is in place whatever the router says of its own address.
        EndCommand(true);
        return;
    default:
        // The description's verdicts come through OnDescription; the firewall's steps are
        // the pinhole session's.
        return;
    }
}

void CUpnpSession::OnExchangeClosed()
{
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
    default:
        return;
    }
}

void CUpnpSession::OnExchangeFailed(bool)
{
    if (m_bAskingRemembered)
        FallBackToSearch(LogText::kRememberedRouterGone);
    else
        EndCommand(false);
}

void CUpnpSession::ResendAsMPost()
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

void CUpnpSession::OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed)
{
    const MappingService service = ChooseMappingService(description, bDeviceClosed || description.IsComplete());
    m_facts.strModel = m_exchange.LogModel(description);
    m_facts.strServiceType = ShownDeviceText(service.strServiceType);
    if (!TextEquals(service.strServiceType, kServiceType))
        Log(CString(LogText::kDeviceService) + ShownDeviceText(service.strServiceType));
    LogReach();
    if (!m_exchange.UseControlUrl(service.strControlUrl, description, service.strServiceType)) {
        EndCommand(false);
        return;
    }
    if (m_command.nMode == CommandMode::Check) {
        SendGetExternalAddress(false);
    } else if (m_command.nMode == CommandMode::List) {
        m_command.nListIndex = 0;
        SendGetGenericEntry(false);
        Log(LogText::kListRequested);
    } else {
        SendDeletePortMapping(false);
    }
    // Told once the request is on its way, which the memory's file work need not hold up;
    // not when it failed at once and ended the command.
    if (!m_facts.strUrl.IsEmpty() && !description.Udn().IsEmpty() && m_command.nKind != NoRequest)
        m_host.OnRouterDescribed(DescribedRouter{m_facts.strUrl, m_exchange.GetControlUrl(),
                                                 m_exchange.GetServiceType(), description.Udn()});
}

void CUpnpSession::OnOldMappingGone()
{
    if (m_command.IsRemoval())
        EndCommand(true);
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
        EndCommand(true);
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
    } else if (bAskedPermanent && nCode == 402 && TextEquals(m_exchange.GetServiceType(), kIpV2ServiceType)) {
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
void CUpnpSession::HandleRenewal(ReplyVerdict verdict, const CSoapReply& reply)
{
    const bool bFound = verdict == ReplyVerdict::EntryReported;
    if (m_command.nRenewStep == 0 && (bFound || verdict == ReplyVerdict::LookUpFailed)) {
        if (!bFound)
            Log(LogText::kMappingLost);
        m_command.nRenewStep = 1;
        SendAddPortMapping(false);
        return;
    }
    if (m_command.nRenewStep == 1 && verdict == ReplyVerdict::MappingAdded) {
        m_command.nRenewStep = 2;
        SendGetSpecificEntry(false);
        return;
    }
    if (m_command.nRenewStep == 2 && bFound) {
        NoteGranted(ReadPortMappingEntry(reply));
        Log(FormatLeaseRenewed(m_granted.nLeaseSeconds));
        EndCommand(true);
        return;
    }
    LogRouterError(reply);
    Log(LogText::kRenewalFailed);
    EndCommand(false);
}

// The look-up's report stays as it is; the lease in words follows it.
void CUpnpSession::LogLease()
{
    for (const CString& line : LeaseLines(m_granted.nLeaseSeconds, m_request.nLeaseSeconds, m_request.strRenewalHint))
        Log(line);
}

void CUpnpSession::LogRouterError(const CSoapReply& reply)
{
    const UpnpError error = ShownRouterError(reply);
    if (error.nCode != 0)
        Log(FormatRouterError(error));
}

void CUpnpSession::OnListEnded(const CSoapReply& reply)
{
    Log(LogText::kEndOfList);
    // Past the last entry any fault is the list's end; at index 0 only "no entry there" is.
    const UpnpError error = ShownRouterError(reply);
    if (m_command.nListIndex == 0 && error.nCode != 0 && error.nCode != 713 && error.nCode != 714) {
        Log(FormatRouterError(error));
        EndCommand(false);
        return;
    }
    EndCommand(true);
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
    EndCommand(true);
}
