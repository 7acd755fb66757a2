// How the UPnP session acts on its description and on each verdict of the reply
// judgement, and on the device closing the connection before a reply was acted upon.
#include "control/upnp_session.h"
#include "control/log_texts.h"
#include "control/local_addresses.h"
#include "control/reply_judgement.h"
#include "protocol/connection_service.h"
#include "protocol/device_text.h"
#include "protocol/external_address.h"
#include "protocol/ipv4_text.h"
#include "protocol/lease_words.h"
#include "protocol/mapping_entry.h"
#include "protocol/service_choice.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_errors.h"

#include <cstdlib>

namespace {
// The index is a 2-byte value on the wire: a device answering every index ends here.
constexpr unsigned kLastListIndex = 65535;
} // namespace

// Waits only for a description that may still name a service further on.
bool CUpnpSession::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    if (m_remembered.bAsking && !ConfirmRemembered(description, bDeviceClosed))
        return !m_remembered.bAsking;
    switch (JudgeDescription(description, bDeviceClosed)) {
    case ReplyVerdict::ServiceFound:
        OnDeviceDescribed(description, bDeviceClosed);
        return true;
    case ReplyVerdict::NoMappingService:
        Log(m_exchange.MissingServiceLine(description, bDeviceClosed, LogText::kNoMappingService));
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
        if (!EndIfMade())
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
        OnAddAccepted(reply);
        return;
    case ReplyVerdict::MappingFailed:
        if (RetryAddWithOtherLease(reply))
            return;
        Log(LogText::kMappingFailed);
        LogRouterError(reply);
        if (!OnPortHeld(reply))
            EndCommand(false);
        return;
    case ReplyVerdict::LookUpFailed:
        // No PC holds the port: the refusal was the router's rule of whom it maps for,
        // which another port does not change.
        if (m_map.bHolderLookUp) {
            EndCommand(false);
            return;
        }
        Log(LogText::kLookUpFailed);
        LogRouterError(reply);
        if (!EndIfMade())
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
        m_granted.nUnread = MappingUnread::ExternalAddress;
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
        Log(m_exchange.ClosedLine());
        Log(LogText::kRenewalFailed);
        EndCommand(false);
        return;
    }
    switch (m_command.nKind) {
    case DeleteRequest:
    case GetSpecificRequest:
        Log(m_exchange.ClosedLine());
        if (!EndIfMade())
            EndCommand(false);
        return;
    case AddRequest:
        Log(m_exchange.ClosedLine());
        SendGetSpecificEntry(false);
        return;
    case GetGenericRequest:
        Log(m_exchange.ClosedLine());
        Log(LogText::kEndOfList);
        EndCommand(true);
        return;
    case ExternalAddressRequest:
        Log(LogText::kExternalAddressNotGiven);
        m_granted.nUnread = MappingUnread::ExternalAddress;
        EndCommand(true);
        return;
    default:
        return;
    }
}

void CUpnpSession::OnExchangeFailed(bool)
{
    if (m_remembered.bAsking)
        FallBackToSearch(LogText::kRememberedRouterGone);
    else if (!EndIfMade())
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
        m_report.OnRouterDescribed(DescribedRouter{m_facts.strUrl, m_exchange.GetControlUrl(),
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
    if (m_command.nKind == GetSpecificRequest && m_map.bHolderLookUp) {
        OnHolderLookedUp(reply);
        return;
    }
    if (m_command.nKind == GetSpecificRequest) {
        // The look-up found it: whatever the add's reply was, the forwarding is made.
        m_map.bAddAccepted = m_command.nMode == CommandMode::Map;
        Log(FormatSpecificReport(entry));
        if (m_request.ExternalPort() != m_request.nPort) {
            CString line;
            line.Format("%s%u%s%u.", LogText::kPublicPort, m_request.ExternalPort(), LogText::kForwardedToPort,
                        m_request.nPort);
            Log(line);
        }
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
    if (m_map.bLeaseRetried)
        return false;
    const int nCode = ReadUpnpError(reply).nCode;
    const bool bAskedPermanent = m_request.nLeaseSeconds == 0;
    const char* pszRetry = nullptr;
    unsigned nLease = 0;
    if (!bAskedPermanent && (nCode == 725 || nCode == 402)) {
        pszRetry = LogText::kRetryPermanentLease;
    } else if (bAskedPermanent && nCode == 402 && IsIgdV2Service(m_exchange.GetServiceType())) {
        pszRetry = LogText::kRetryOneWeekLease;
        nLease = kOneWeekSeconds;
    } else {
        return false;
    }
    LogRouterError(reply);
    Log(pszRetry);
    m_map.bLeaseRetried = true;
    m_request.nLeaseSeconds = nLease;
    SendAddPortMapping(false);
    return true;
}

void CUpnpSession::OnAddAccepted(const CSoapReply& reply)
{
    Log(LogText::kMappingAdded);
    if (m_command.nKind == AddAnyRequest) {
        const std::string* pReserved = reply.Value("NewReservedPort");
        const unsigned long nReserved = pReserved ? std::strtoul(pReserved->c_str(), nullptr, 10) : 0;
        if (nReserved >= 1 && nReserved <= 65535)
            m_request.nExternalPort = static_cast<unsigned>(nReserved);
    }
    if (m_command.nKind == AddAnyRequest || m_map.nPortTries != 0) {
        CString line;
        line.Format("%s%u.", LogText::kGotPublicPort, m_request.ExternalPort());
        Log(line);
    }
    m_map.bAddAccepted = true;
    SendGetSpecificEntry(false);
}

bool CUpnpSession::OnPortHeld(const CSoapReply& reply)
{
    if (ReadUpnpError(reply).nCode != 718 || m_command.nKind != AddRequest)
        return false;
    if (m_map.nPortTries != 0) {
        TryNextPublicPort();
        return true;
    }
    m_map.bHolderLookUp = true;
    SendGetSpecificEntry(false);
    return true;
}

void CUpnpSession::OnHolderLookedUp(const CSoapReply& reply)
{
    m_map.bHolderLookUp = false;
    const PortMappingEntry entry = ShownEntry(ReadPortMappingEntry(reply));
    CString line;
    line.Format("%s%u%s%s%s", LogText::kPort, m_request.ExternalPort(), LogText::kForwardedTo,
                entry.strClient.GetString(), LogText::kAlready);
    Log(line);
    if (!m_request.bAnyPort) {
        if (!m_request.strConflictHint.IsEmpty())
            Log(m_request.strConflictHint);
        EndCommand(false);
        return;
    }
    if (TextEquals(m_exchange.GetServiceType(), kIpV2ServiceType)) {
        Log(LogText::kRouterChoosesPort);
        SendAddAnyPortMapping();
        return;
    }
    m_map.nFirstTriedPort = m_request.ExternalPort() + 1;
    TryNextPublicPort();
}

// IGD v1 cannot choose: the ports above the held one are asked for in turn.
void CUpnpSession::TryNextPublicPort()
{
    if (m_map.nPortTries == kMostPortTries || m_request.ExternalPort() >= 65535) {
        CString line;
        line.Format("%s%u to %u.", LogText::kNoFreePublicPort, m_map.nFirstTriedPort, m_request.ExternalPort());
        Log(line);
        EndCommand(false);
        return;
    }
    ++m_map.nPortTries;
    m_request.nExternalPort = m_request.ExternalPort() + 1;
    CString line;
    line.Format("%s%u...", LogText::kTryingPublicPort, m_request.ExternalPort());
    Log(line);
    SendAddPortMapping(false);
}

// A renewal says one line when it succeeds: the look-up finds the mapping (or the router
// lost it and it is made anew), the add asks for the lease again, a look-up reads it.
void CUpnpSession::HandleRenewal(ReplyVerdict verdict, const CSoapReply& reply)
{
    if (m_map.bVerifying && HandleVerifyStep(verdict, reply))
        return;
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
    else if (const CString status = m_exchange.StatusLine(); !status.IsEmpty())
        Log(status);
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
