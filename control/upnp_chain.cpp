#include "control/upnp_chain.h"

#include "control/log_texts.h"
#include "protocol/connection_service.h"
#include "protocol/device_text.h"
#include "protocol/ipv4_text.h"
#include "protocol/lease_words.h"
#include "protocol/port_listing.h"
#include "protocol/soap_envelope.h"
#include "protocol/text_scan.h"
#include "protocol/upnp_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

RequestKind RequestKindOf(ChainStep nStep)
{
    switch (nStep) {
    case ChainStep::Describe:
        return DescriptionRequest;
    case ChainStep::Delete:
    case ChainStep::RemoveReplaced:
        return DeleteRequest;
    case ChainStep::Add:
    case ChainStep::RenewAdd:
        return AddRequest;
    case ChainStep::AddAny:
        return AddAnyRequest;
    case ChainStep::LookBefore:
    case ChainStep::LookUp:
    case ChainStep::LookUpAfterClose:
    case ChainStep::HolderLookUp:
    case ChainStep::RenewLookUp:
    case ChainStep::CheckLookUp:
    case ChainStep::RenewLeaseLookUp:
        return GetSpecificRequest;
    case ChainStep::ExternalAddress:
        return ExternalAddressRequest;
    case ChainStep::ListEntry:
    case ChainStep::ListSizeProbe:
        return GetGenericRequest;
    case ChainStep::ListPage:
        return ListRequest;
    case ChainStep::Idle:
        break;
    }
    return NoRequest;
}

namespace {
ChainAction LineAction(const CString& text)
{
    ChainAction action;
    action.nKind = ChainAction::Kind::Log;
    action.strText = text;
    return action;
}

// Room for a reply's usual actions (a listed entry comes with a dozen lines), so that the
// actions are not moved as the list grows.
ChainActions NewActions()
{
    ChainActions actions;
    actions.reserve(16);
    return actions;
}

void LogLine(ChainActions& actions, const CString& text)
{
    actions.push_back(LineAction(text));
}
} // namespace

void CUpnpChain::Map(const MappingRequest& request)
{
    m_request = request;
    m_granted = GrantedMapping{};
    m_bLeaseRetried = false;
    m_nPortTries = 0;
    m_nHeldBefore = Held::Unknown;
    m_nMode = CommandMode::Map;
    m_nStep = ChainStep::Describe;
}

void CUpnpChain::Unmap(const MappingRequest& request)
{
    m_request = request;
    m_request.nExternalPort = 0;
    m_request.bAnyPort = false;
    m_nHeldBefore = Held::Unknown;
    m_nMode = CommandMode::Unmap;
    m_nStep = ChainStep::Describe;
}

void CUpnpChain::List()
{
    m_nMode = CommandMode::List;
    m_nStep = ChainStep::Describe;
}

void CUpnpChain::Check()
{
    m_nMode = CommandMode::Check;
    m_nStep = ChainStep::Describe;
}

void CUpnpChain::StartAtRouter(CommandMode nMode, const MappingRequest& request, const GrantedMapping& granted,
                               const CString& chosenAddress)
{
    m_nMode = nMode;
    m_request = request;
    m_granted = granted;
    m_bLeaseRetried = false;
    m_nPortTries = 0;
    m_nHeldBefore = Held::Unknown;
    m_strReplacedAddress.Empty();
    // The public port the router granted, which --any-port may have moved.
    m_request.nExternalPort = granted.nExternalPort;
    m_strChosenAddress = chosenAddress;
    m_request.strAddress = chosenAddress;
    m_strServiceType = granted.Upnp() ? granted.Upnp()->strServiceType : CString();
}

ChainActions CUpnpChain::Renew(const MappingRequest& request, const GrantedMapping& granted,
                               const CString& chosenAddress)
{
    StartAtRouter(CommandMode::Renew, request, granted, chosenAddress);
    ChainActions actions = NewActions();
    Send(actions, ChainStep::RenewLookUp);
    return actions;
}

ChainActions CUpnpChain::Verify(const MappingRequest& request, const GrantedMapping& granted,
                                const CString& chosenAddress, const CString& replacedAddress)
{
    StartAtRouter(CommandMode::Renew, request, granted, chosenAddress);
    m_strReplacedAddress = replacedAddress;
    ChainActions actions = NewActions();
    Send(actions, ChainStep::CheckLookUp);
    return actions;
}

ChainActions CUpnpChain::Release(const MappingRequest& request, const GrantedMapping& granted,
                                 const CString& chosenAddress)
{
    StartAtRouter(CommandMode::Release, request, granted, chosenAddress);
    ChainActions actions = NewActions();
    Send(actions, ChainStep::Delete);
    return actions;
}

void CUpnpChain::Stop()
{
    m_nStep = ChainStep::Idle;
}

void CUpnpChain::Send(ChainActions& actions, ChainStep nStep, bool bMPost)
{
    m_nStep = nStep;
    ChainAction send;
    send.nKind = ChainAction::Kind::Send;
    send.nStep = nStep;
    send.bMPost = bMPost;
    actions.push_back(std::move(send));
    // Said once the request is out, even when its send failed at once.
    switch (RequestKindOf(nStep)) {
    case DeleteRequest:
        if (!Quiet())
            LogLine(actions, LogText::kDeleteRequested);
        return;
    case AddRequest:
        if (!Quiet())
            LogLine(actions, LogText::kAddRequested);
        return;
    case AddAnyRequest:
        LogLine(actions, LogText::kAddRequested);
        return;
    case GetSpecificRequest:
        // The look before a delete is the router's answer to whom the port is forwarded, not
        // a step the user asked for: it says nothing of its own.
        if (!Quiet() && nStep != ChainStep::LookBefore)
            LogLine(actions, LogText::kLookUpRequested);
        return;
    case ExternalAddressRequest:
        LogLine(actions, LogText::kExternalAddressRequested);
        return;
    default:
        return;
    }
}

void CUpnpChain::End(ChainActions& actions, bool bSucceeded)
{
    m_nStep = ChainStep::Idle;
    ChainAction end;
    end.nKind = ChainAction::Kind::End;
    end.bSucceeded = bSucceeded;
    const bool bMapped = m_nMode == CommandMode::Map || m_nMode == CommandMode::Renew;
    if (bSucceeded && bMapped && m_granted.nExternalPort != 0) {
        m_granted.nLeaseAsked = m_request.nLeaseSeconds;
        end.bGranted = true;
        end.granted = m_granted;
    }
    actions.push_back(std::move(end));
}

ChainActions CUpnpChain::EndIfMade()
{
    ChainActions actions = NewActions();
    EndIfMade(actions, false);
    return actions;
}

// Only a map's reads after the add was accepted: its look-up, and the external address
// that follows the look-up's report.
void CUpnpChain::EndIfMade(ChainActions& actions, bool bElseFailed)
{
    const bool bMade = m_nMode == CommandMode::Map &&
                       (m_nStep == ChainStep::LookUp || m_nStep == ChainStep::ExternalAddress);
    if (!bMade) {
        if (bElseFailed)
            End(actions, false);
        return;
    }
    if (m_nStep == ChainStep::LookUp) {
        // The router did not say what it granted: the lease asked is the best known.
        NoteGranted(PortMappingEntry{});
        m_granted.nLeaseSeconds = m_request.nLeaseSeconds;
        m_granted.nUnread = MappingUnread::Lease;
        LogLine(actions, LogText::kMadeLeaseUnread);
    } else {
        m_granted.nUnread = MappingUnread::ExternalAddress;
        LogLine(actions, LogText::kMadeExternalAddressUnread);
    }
    End(actions, true);
}

ChainActions CUpnpChain::OnDescribed(const CString& serviceType, const CString& chosenAddress, const CString& udn,
                                     const CString& server)
{
    m_strServiceType = serviceType;
    m_strChosenAddress = chosenAddress;
    ChainActions actions = NewActions();
    if (m_nMode == CommandMode::Check) {
        Send(actions, ChainStep::ExternalAddress);
    } else if (m_nMode == CommandMode::List) {
        m_nListIndex = 0;
        m_listing.clear();
        // IGD v2 lists a whole range of public ports in one reply; before it, one entry each.
        if (IsIgdV2Service(serviceType)) {
            m_bListingTcp = true;
            m_nListingStart = 0;
            m_bWholePages = ListsWholeRange(server.str());
            // No range can hold more mappings of a protocol than the whole table holds.
            if (ListingMayOverrun(server.str())) {
                m_nListIndex = kMostListedAtOnce;
                Send(actions, ChainStep::ListSizeProbe);
            } else {
                Send(actions, ChainStep::ListPage);
            }
        } else {
            Send(actions, ChainStep::ListEntry);
        }
        LogLine(actions, LogText::kListRequested);
    } else {
        Send(actions, ChainStep::LookBefore);
    }
    if (!udn.IsEmpty()) {
        ChainAction described;
        described.nKind = ChainAction::Kind::RouterDescribed;
        described.strText = udn;
        actions.push_back(described);
    }
    return actions;
}

ChainActions CUpnpChain::OnVerdict(ReplyVerdict verdict, const ChainReply& reply)
{
    ChainActions actions = NewActions();
    if (m_nMode == CommandMode::Renew) {
        OnRenewalVerdict(actions, verdict, reply);
        return actions;
    }
    if (m_nStep == ChainStep::LookBefore) {
        OnLookedBefore(actions, verdict, reply);
        return actions;
    }
    const bool bRemoval = m_nMode == CommandMode::Unmap || m_nMode == CommandMode::Release;
    switch (verdict) {
    case ReplyVerdict::RefusedMPost:
        LogLine(actions, LogText::kMPostRefused);
        EndIfMade(actions, true);
        break;
    case ReplyVerdict::NoOldMapping:
        LogLine(actions, LogText::kNoOldMapping);
        OnOldMappingGone(actions);
        break;
    case ReplyVerdict::DeleteRefused:
        // The look before found nothing there: a delete refused removed nothing either.
        if (m_nHeldBefore == Held::Nothing) {
            LogLine(actions, LogText::kNoOldMapping);
            OnOldMappingGone(actions);
            break;
        }
        LogRouterError(actions, reply);
        if (bRemoval)
            End(actions, false);
        else
            Send(actions, ChainStep::Add);
        break;
    case ReplyVerdict::OldMappingDeleted:
        OnOldMappingDeleted(actions);
        break;
    case ReplyVerdict::MappingAdded:
        OnAddAccepted(actions, reply);
        break;
    case ReplyVerdict::MappingFailed:
        OnAddFailed(actions, reply);
        break;
    case ReplyVerdict::LookUpFailed:
        // No PC holds the port: the refusal was the router's rule of whom it maps for,
        // which another port does not change.
        if (m_nStep == ChainStep::HolderLookUp) {
            End(actions, false);
            break;
        }
        LogLine(actions, LogText::kLookUpFailed);
        LogRouterError(actions, reply);
        // Right after an accepted add, "no such entry" is the router's own word that it
        // did not keep it; any other refusal says nothing of the mapping.
        if (m_nStep == ChainStep::LookUp && reply.error.nCode == 714) {
            LogLine(actions, LogText::kAddNotHeld);
            End(actions, false);
            break;
        }
        EndIfMade(actions, true);
        break;
    case ReplyVerdict::EntryReported:
        if (m_nStep == ChainStep::HolderLookUp)
            OnHolderLookedUp(actions, reply);
        else if (m_nStep == ChainStep::LookUp || m_nStep == ChainStep::LookUpAfterClose)
            OnLookedUp(actions, reply);
        else if (m_nStep == ChainStep::ListSizeProbe)
            WalkInstead(actions);
        else
            OnEntryListed(actions, reply);
        break;
    case ReplyVerdict::ListEnded:
        OnListEnded(actions, reply);
        break;
    case ReplyVerdict::PortListingGiven:
        OnPortListing(actions, reply);
        break;
    case ReplyVerdict::PortListingRefused:
        OnPortListingRefused(actions, reply);
        break;
    case ReplyVerdict::ExternalAddressGiven:
        OnExternalAddress(actions, reply);
        break;
    case ReplyVerdict::ExternalAddressNotGiven:
        LogLine(actions, LogText::kExternalAddressNotGiven);
        LogRouterError(actions, reply);
        m_granted.nUnread = MappingUnread::ExternalAddress;
        // The mapping is in place whatever the router says of its own address.
        End(actions, true);
        break;
    default:
        // The description's verdicts are the session's; the firewall's steps the pinhole
        // session's.
        break;
    }
    return actions;
}

ChainActions CUpnpChain::OnResendAsMPost()
{
    ChainActions actions = NewActions();
    switch (RequestKindOf(m_nStep)) {
    case DeleteRequest:
    case GetSpecificRequest:
    case GetGenericRequest:
    case ListRequest:
    case ExternalAddressRequest:
        Send(actions, m_nStep, true);
        break;
    default:
        break;
    }
    return actions;
}

ChainActions CUpnpChain::OnClosed(const CString& closedLine)
{
    ChainActions actions = NewActions();
    if (m_nMode == CommandMode::Renew) {
        LogLine(actions, closedLine);
        LogLine(actions, LogText::kRenewalFailed);
        End(actions, false);
        return actions;
    }
    if (m_nStep == ChainStep::LookBefore) {
        DeleteWithoutLook(actions);
        return actions;
    }
    if (m_nStep == ChainStep::ListSizeProbe) {
        WalkInstead(actions);
        return actions;
    }
    switch (RequestKindOf(m_nStep)) {
    case DeleteRequest:
    case GetSpecificRequest:
        LogLine(actions, closedLine);
        EndIfMade(actions, true);
        break;
    case AddRequest:
        LogLine(actions, closedLine);
        Send(actions, ChainStep::LookUpAfterClose);
        break;
    case GetGenericRequest:
        LogLine(actions, closedLine);
        LogLine(actions, LogText::kEndOfList);
        End(actions, true);
        break;
    case ListRequest:
        WalkInstead(actions);
        break;
    case ExternalAddressRequest:
        LogLine(actions, LogText::kExternalAddressNotGiven);
        m_granted.nUnread = MappingUnread::ExternalAddress;
        End(actions, true);
        break;
    default:
        // A description cut short is the session's; a closed AddAnyPortMapping is left to
        // the deadline.
        break;
    }
    return actions;
}

// A malformed reply ends even a map whose add was accepted as failed: the exchange closed
// on it before telling, so no read counts as still in flight.
ChainActions CUpnpChain::OnFailed(bool bMalformed)
{
    ChainActions actions = NewActions();
    if (m_nStep == ChainStep::LookBefore)
        DeleteWithoutLook(actions);
    // A listing document the reply's reader could not take may still be told entry by entry.
    else if (bMalformed && (m_nStep == ChainStep::ListPage || m_nStep == ChainStep::ListSizeProbe))
        WalkInstead(actions);
    else if (bMalformed)
        End(actions, false);
    else
        EndIfMade(actions, true);
    return actions;
}

// What holds the public port decides what is deleted: another PC's forwarding never is
// unasked (routers without secure mode delete whatever the port holds), this PC's is, and a
// router that cannot say goes on as the design always did.
void CUpnpChain::OnLookedBefore(ChainActions& actions, ReplyVerdict verdict, const ChainReply& reply)
{
    if (verdict == ReplyVerdict::EntryReported) {
        if (IsThisPc(reply.entry.strClient))
            OnHeldByThisPc(actions, reply);
        else
            OnHeldByOtherPc(actions, reply);
        return;
    }
    // 714 is the look-up's word for "nothing there"; any other refusal tells nothing.
    const bool bNothing = verdict == ReplyVerdict::LookUpFailed && reply.error.nCode == 714;
    m_nHeldBefore = bNothing ? Held::Nothing : Held::Unknown;
    Send(actions, ChainStep::Delete);
}

// Another program's forwarding on this PC (a torrent client's, say) is replaced or removed
// all the same, but not without saying whose it was.
void CUpnpChain::OnHeldByThisPc(ChainActions& actions, const ChainReply& reply)
{
    m_nHeldBefore = Held::Found;
    NoteRemoving(actions, reply);
    if (reply.entry.strDescription != m_request.strDescription) {
        LogPortLine(actions, LogText::kForwardedToThisPcFor, ShownDeviceText(reply.entry.strDescription),
                    m_nMode == CommandMode::Unmap ? LogText::kRemovingIt : LogText::kReplacingIt);
    }
    Send(actions, ChainStep::Delete);
}

// A map ends or moves on as a refused add does; an unmap refuses unless forced.
void CUpnpChain::OnHeldByOtherPc(ChainActions& actions, const ChainReply& reply)
{
    if (m_nMode == CommandMode::Map) {
        OnHolderLookedUp(actions, reply);
        return;
    }
    NoteHolder(actions, reply.entry.strClient);
    const PortMappingEntry entry = ShownEntry(reply.entry);
    if (m_request.bForce) {
        m_nHeldBefore = Held::Found;
        NoteRemoving(actions, reply);
        LogPortLine(actions, LogText::kForwardedTo, entry.strClient, LogText::kRemovingAsAsked);
        Send(actions, ChainStep::Delete);
        return;
    }
    LogPortLine(actions, LogText::kForwardedTo, entry.strClient, LogText::kAlready);
    if (!m_request.strForceHint.IsEmpty())
        LogLine(actions, m_request.strForceHint);
    End(actions, false);
}

// The look-up was lost, reset or cut short: the design's sequence, as the router cannot say.
void CUpnpChain::DeleteWithoutLook(ChainActions& actions)
{
    m_nHeldBefore = Held::Unknown;
    Send(actions, ChainStep::Delete);
}

// The front end says what an unmap removed: the look-up's reply names neither the public
// port nor the protocol, which are the request's.
void CUpnpChain::NoteRemoving(ChainActions& actions, const ChainReply& reply) const
{
    if (m_nMode != CommandMode::Unmap)
        return;
    ChainAction removing;
    removing.nKind = ChainAction::Kind::Removing;
    removing.entry = ShownEntry(reply.entry);
    removing.entry.strExternalPort = DecimalText(m_request.ExternalPort());
    removing.entry.strProtocol = m_request.bTcp ? "TCP" : "UDP";
    actions.push_back(removing);
}

// "Port N" and what the router said holds it: every line of a held public port.
void CUpnpChain::LogPortLine(ChainActions& actions, const char* pszForwarded, const CString& holder,
                             const char* pszTail) const
{
    CString line;
    line.Format("%s%u%s%s%s", LogText::kPort, m_request.ExternalPort(), pszForwarded, holder.GetString(), pszTail);
    LogLine(actions, line);
}

void CUpnpChain::NoteHolder(ChainActions& actions, const CString& client)
{
    ChainAction holder;
    holder.nKind = ChainAction::Kind::PortHolder;
    holder.strText = ShownDeviceText(client);
    actions.push_back(holder);
}

// Some routers answer a delete of nothing with success: the look before knows better.
void CUpnpChain::OnOldMappingDeleted(ChainActions& actions)
{
    LogLine(actions, m_nHeldBefore == Held::Nothing ? LogText::kNoOldMapping : LogText::kOldMappingDeleted);
    OnOldMappingGone(actions);
}

void CUpnpChain::OnOldMappingGone(ChainActions& actions)
{
    if (m_nMode == CommandMode::Unmap || m_nMode == CommandMode::Release)
        End(actions, true);
    else
        Send(actions, ChainStep::Add);
}

void CUpnpChain::OnAddAccepted(ChainActions& actions, const ChainReply& reply)
{
    LogLine(actions, LogText::kMappingAdded);
    const bool bRouterChose = m_nStep == ChainStep::AddAny;
    if (bRouterChose) {
        const unsigned long nReserved = std::strtoul(reply.strReservedPort, nullptr, 10);
        if (nReserved >= 1 && nReserved <= 65535)
            m_request.nExternalPort = static_cast<unsigned>(nReserved);
    }
    if (bRouterChose || m_nPortTries != 0) {
        CString line;
        line.Format("%s%u.", LogText::kGotPublicPort, m_request.ExternalPort());
        LogLine(actions, line);
    }
    Send(actions, ChainStep::LookUp);
}

void CUpnpChain::OnAddFailed(ChainActions& actions, const ChainReply& reply)
{
    const bool bHeldAdd = reply.error.nCode == 718 && m_nStep == ChainStep::Add;
    if (RetryAddWithOtherLease(actions, reply))
        return;
    LogLine(actions, LogText::kMappingFailed);
    LogRouterError(actions, reply);
    // 718: another PC holds the public port. The look-up names it, then another port is
    // sought when the request allows.
    if (!bHeldAdd)
        End(actions, false);
    else if (m_nPortTries != 0)
        TryNextPublicPort(actions);
    else
        Send(actions, ChainStep::HolderLookUp);
}

// Routers differ on leases: some take only a permanent one (725, seen on MikroTik and
// ZyXEL), some refuse one or the other as invalid (402); IGD v2 has no permanent lease.
bool CUpnpChain::RetryAddWithOtherLease(ChainActions& actions, const ChainReply& reply)
{
    if (m_bLeaseRetried)
        return false;
    const int nCode = reply.error.nCode;
    const bool bAskedPermanent = m_request.nLeaseSeconds == 0;
    const char* pszRetry = nullptr;
    unsigned nLease = 0;
    if (!bAskedPermanent && (nCode == 725 || nCode == 402)) {
        pszRetry = LogText::kRetryPermanentLease;
    } else if (bAskedPermanent && nCode == 402 && IsIgdV2Service(m_strServiceType)) {
        pszRetry = LogText::kRetryOneWeekLease;
        nLease = kOneWeekSeconds;
    } else {
        return false;
    }
    LogRouterError(actions, reply);
    LogLine(actions, pszRetry);
    m_bLeaseRetried = true;
    m_request.nLeaseSeconds = nLease;
    Send(actions, ChainStep::Add);
    return true;
}

void CUpnpChain::OnHolderLookedUp(ChainActions& actions, const ChainReply& reply)
{
    NoteHolder(actions, reply.entry.strClient);
    const PortMappingEntry entry = ShownEntry(reply.entry);
    LogPortLine(actions, LogText::kForwardedTo, entry.strClient, LogText::kAlready);
    if (!m_request.bAnyPort) {
        if (!m_request.strConflictHint.IsEmpty())
            LogLine(actions, m_request.strConflictHint);
        End(actions, false);
        return;
    }
    if (TextEquals(m_strServiceType, kIpV2ServiceType)) {
        LogLine(actions, LogText::kRouterChoosesPort);
        Send(actions, ChainStep::AddAny);
        return;
    }
    m_nFirstTriedPort = m_request.ExternalPort() + 1;
    TryNextPublicPort(actions);
}

// IGD v1 cannot choose: the ports above the held one are asked for in turn.
void CUpnpChain::TryNextPublicPort(ChainActions& actions)
{
    if (m_nPortTries == kMostPortTries || m_request.ExternalPort() >= 65535) {
        CString line;
        line.Format("%s%u to %u.", LogText::kNoFreePublicPort, m_nFirstTriedPort, m_request.ExternalPort());
        LogLine(actions, line);
        End(actions, false);
        return;
    }
    ++m_nPortTries;
    m_request.nExternalPort = m_request.ExternalPort() + 1;
    CString line;
    line.Format("%s%u...", LogText::kTryingPublicPort, m_request.ExternalPort());
    LogLine(actions, line);
    Send(actions, ChainStep::Add);
}

// The look-up found it: whatever the add's reply was, the forwarding is made. Its report
// stays as it is; the lease in words follows it.
void CUpnpChain::OnLookedUp(ChainActions& actions, const ChainReply& reply)
{
    const PortMappingEntry entry = ShownEntry(reply.entry);
    LogLine(actions, FormatSpecificReport(entry));
    // The port forwarded to another PC is not this PC's forwarding, whatever the add's reply.
    if (!m_request.strAddress.IsEmpty() && !IsThisPc(reply.entry.strClient)) {
        NoteHolder(actions, reply.entry.strClient);
        if (m_nStep == ChainStep::LookUp)
            LogLine(actions, LogText::kAddNotHeld);
        else
            LogPortLine(actions, LogText::kForwardedTo, entry.strClient, LogText::kAlready);
        End(actions, false);
        return;
    }
    if (m_request.ExternalPort() != m_request.nPort) {
        CString line;
        line.Format("%s%u%s%u.", LogText::kPublicPort, m_request.ExternalPort(), LogText::kForwardedToPort,
                    m_request.nPort);
        LogLine(actions, line);
    }
    NoteGranted(entry);
    for (const CString& line : LeaseLines(m_granted.nLeaseSeconds, m_request.nLeaseSeconds, m_request.strRenewalHint))
        LogLine(actions, line);
    Send(actions, ChainStep::ExternalAddress);
}

void CUpnpChain::ReportEntry(ChainActions& actions, const PortMappingEntry& shown)
{
    LogLine(actions, FormatGenericReport(m_nListIndex, shown));
    ChainAction listed;
    listed.nKind = ChainAction::Kind::Listed;
    listed.entry = shown;
    actions.push_back(std::move(listed));
}

void CUpnpChain::OnEntryListed(ChainActions& actions, const ChainReply& reply)
{
    ReportEntry(actions, ShownEntry(reply.entry));
    if (m_nListIndex >= kLastListIndex) {
        LogLine(actions, LogText::kEndOfList);
        End(actions, true);
        return;
    }
    ++m_nListIndex;
    LogLine(actions, LogText::kNextEntryRequested);
    Send(actions, ChainStep::ListEntry);
}

void CUpnpChain::OnListEnded(ChainActions& actions, const ChainReply& reply)
{
    // No entry past the most a range may hold: every range is safe to ask for. Another
    // fault says nothing of the table's length.
    if (m_nStep == ChainStep::ListSizeProbe) {
        const int nCode = reply.error.nCode;
        if (nCode == 0 || nCode == 713 || nCode == 714)
            Send(actions, ChainStep::ListPage);
        else
            WalkInstead(actions);
        return;
    }
    LogLine(actions, LogText::kEndOfList);
    // Past the last entry any fault is the list's end; at index 0 only "no entry there" is.
    const UpnpError& error = reply.error;
    if (m_nListIndex == 0 && error.nCode != 0 && error.nCode != 713 && error.nCode != 714) {
        LogLine(actions, FormatRouterError(error));
        End(actions, false);
        return;
    }
    End(actions, true);
}

namespace {
// A public port as a listing names it: decimal digits alone, at most 65535.
std::optional<unsigned> ListedPort(const CString& text)
{
    if (text.IsEmpty() || text.GetLength() > 5)
        return std::nullopt;
    unsigned nPort = 0;
    for (const char ch : text.str()) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        nPort = nPort * 10 + static_cast<unsigned>(ch - '0');
    }
    return nPort <= 65535 ? std::optional<unsigned>(nPort) : std::nullopt;
}
} // namespace

// Each page asks from the port after the last one listed until a page lists none: the
// router may cap a reply below the number asked for and not say so. Only the protocol and
// ports asked for count, so a router that ignores either lists no mapping twice; each page
// moves the start on, so the pages end.
void CUpnpChain::OnPortListing(ChainActions& actions, const ChainReply& reply)
{
    if (!reply.bListingComplete) {
        WalkInstead(actions);
        return;
    }
    const char* pszProtocol = m_bListingTcp ? "TCP" : "UDP";
    unsigned nNextStart = m_nListingStart;
    for (const PortMappingEntry& entry : reply.listing) {
        if (m_listing.size() > kLastListIndex)
            break;
        const std::optional<unsigned> nPort = ListedPort(entry.strExternalPort);
        if (!nPort || *nPort < m_nListingStart || !EqualsNoCase(entry.strProtocol.str(), pszProtocol))
            continue;
        m_listing.push_back(entry);
        nNextStart = std::max(nNextStart, *nPort + 1);
    }
    // As many as the walk tells at most.
    if (m_listing.size() > kLastListIndex) {
        ReportListing(actions);
        return;
    }
    const bool bLastPage = m_bWholePages && reply.listing.size() < kListingPageEntries;
    if (bLastPage || nNextStart == m_nListingStart || nNextStart > 65535) {
        ListNextProtocol(actions);
        return;
    }
    m_nListingStart = nNextStart;
    Send(actions, ChainStep::ListPage);
}

void CUpnpChain::OnPortListingRefused(ChainActions& actions, const ChainReply& reply)
{
    // 730: no mapping in the range asked (714 on some routers), so this protocol is done.
    if (reply.error.nCode == 730 || reply.error.nCode == 714)
        ListNextProtocol(actions);
    else
        WalkInstead(actions);
}

void CUpnpChain::ListNextProtocol(ChainActions& actions)
{
    if (!m_bListingTcp) {
        ReportListing(actions);
        return;
    }
    m_bListingTcp = false;
    m_nListingStart = 0;
    Send(actions, ChainStep::ListPage);
}

// The router lacks the listing, or broke it off: the walk asks entry by entry from index 0,
// and what the listing read is dropped, so no entry is told twice. Its first line was said.
void CUpnpChain::WalkInstead(ChainActions& actions)
{
    m_listing.clear();
    m_nListIndex = 0;
    Send(actions, ChainStep::ListEntry);
}

// The walk's report for each entry, numbered as the walk would, without its request lines.
void CUpnpChain::ReportListing(ChainActions& actions)
{
    m_nListIndex = 0;
    actions.reserve(actions.size() + 2 * m_listing.size() + 2);
    for (const PortMappingEntry& entry : m_listing) {
        ReportEntry(actions, ShownEntry(entry));
        ++m_nListIndex;
    }
    m_listing.clear();
    LogLine(actions, LogText::kEndOfList);
    End(actions, true);
}

void CUpnpChain::OnExternalAddress(ChainActions& actions, const ChainReply& reply)
{
    const CString shown = ShownDeviceText(reply.strExternalAddress);
    ChainAction noted;
    noted.nKind = ChainAction::Kind::ExternalAddress;
    noted.strText = shown;
    actions.push_back(noted);
    if (!shown.IsEmpty())
        LogLine(actions, LogText::kExternalAddress + shown);
    // 0.0.0.0, or nothing that is an address: the router has no way out, which no NAT
    // behind it explains, and a summary must not name it as the public address.
    std::uint32_t nAddress = 0;
    if (!ParseDottedIpv4(reply.strExternalAddress, nAddress) || nAddress == 0) {
        LogLine(actions, LogText::kConnectionLooksDown);
        End(actions, true);
        return;
    }
    m_granted.strExternalAddress = shown;
    if (!IsPublicIpv4(reply.strExternalAddress)) {
        LogLine(actions, LogText::kExternalAddressNotPublic);
        // Behind a shared or private IPv4 address, this PC's public IPv6 address may still
        // be let in; a check only reports.
        if (m_nMode != CommandMode::Check) {
            ChainAction point;
            point.nKind = ChainAction::Kind::PointToIpv6;
            actions.push_back(point);
        }
    }
    End(actions, true);
}

// A renewal says one line when it succeeds: the look-up finds the mapping (or the router
// lost it and it is made anew), the add asks for the lease again, a look-up reads it. A
// check ends in silence while the mapping is in place; a mapping for another client is
// lost to this PC as much as one the router forgot: the add asks for it again, and the
// router's refusal says when someone else holds the port.
void CUpnpChain::OnRenewalVerdict(ChainActions& actions, ReplyVerdict verdict, const ChainReply& reply)
{
    const bool bFound = verdict == ReplyVerdict::EntryReported;
    switch (m_nStep) {
    case ChainStep::RemoveReplaced:
        if (verdict == ReplyVerdict::OldMappingDeleted || verdict == ReplyVerdict::NoOldMapping ||
            verdict == ReplyVerdict::DeleteRefused) {
            Send(actions, ChainStep::RenewAdd);
            return;
        }
        break;
    case ChainStep::CheckLookUp:
        if (bFound && reply.entry.strClient == m_strChosenAddress) {
            // In place: nothing granted anew, so the lease and its renewal stay as they were.
            m_granted = GrantedMapping{};
            End(actions, true);
            return;
        }
        if (bFound && !m_strReplacedAddress.IsEmpty() && reply.entry.strClient == m_strReplacedAddress) {
            Send(actions, ChainStep::RemoveReplaced);
            return;
        }
        [[fallthrough]];
    case ChainStep::RenewLookUp:
        if (bFound || verdict == ReplyVerdict::LookUpFailed) {
            if (m_nStep == ChainStep::CheckLookUp || !bFound)
                LogLine(actions, LogText::kMappingLost);
            Send(actions, ChainStep::RenewAdd);
            return;
        }
        break;
    case ChainStep::RenewAdd:
        if (verdict == ReplyVerdict::MappingAdded) {
            Send(actions, ChainStep::RenewLeaseLookUp);
            return;
        }
        break;
    case ChainStep::RenewLeaseLookUp:
        if (bFound) {
            NoteGranted(reply.entry);
            LogLine(actions, FormatLeaseRenewed(m_granted.nLeaseSeconds));
            End(actions, true);
            return;
        }
        break;
    default:
        break;
    }
    LogRouterError(actions, reply);
    LogLine(actions, LogText::kRenewalFailed);
    End(actions, false);
}

// UPnP maps the external port the add asked for (or the one AddAnyPortMapping reserved).
void CUpnpChain::NoteGranted(const PortMappingEntry& entry)
{
    m_granted.nProtocol = MappingProtocol::Upnp;
    m_granted.bTcp = m_request.bTcp;
    m_granted.strInternalAddress = m_strChosenAddress;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.ExternalPort();
    m_granted.nLeaseSeconds = static_cast<unsigned>(std::strtoul(entry.strLeaseDuration, nullptr, 10));
}

void CUpnpChain::LogRouterError(ChainActions& actions, const ChainReply& reply)
{
    if (reply.error.nCode != 0)
        LogLine(actions, FormatRouterError(reply.error));
    else if (!reply.strStatusLine.IsEmpty())
        LogLine(actions, reply.strStatusLine);
}
