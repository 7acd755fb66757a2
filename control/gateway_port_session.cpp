#include "control/gateway_port_session.h"

#include "control/known_mapping_lines.h"
#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "net/destinations.h"
#include "platform/clock.h"
#include "platform/socket_address.h"
#include "protocol/ipv4_text.h"
#include "protocol/device_text.h"
#include "protocol/lease_words.h"

#include <chrono>

namespace {
std::int64_t SteadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(SteadyNow().time_since_epoch())
        .count();
}

CString HostOrderText(std::uint32_t nHostOrder)
{
    return NetworkIpv4Text(NetworkOrderIpv4(nHostOrder));
}

// An address a grant or the state file holds as text; the any address of nFamily when the
// text is none.
CSocketAddress AddressOf(const CString& text, int nFamily, UINT nPort = 0)
{
    return CSocketAddress::Parse(text, nPort).value_or(CSocketAddress::Any(nFamily, nPort));
}

CString Number(unsigned nValue)
{
    CString text;
    text.Format("%u", nValue);
    return text;
}
} // namespace

GatewayLead GatewayLead::From(const GatewayFacts& facts)
{
    GatewayLead lead;
    lead.nProtocol = facts.bPcp ? MappingProtocol::Pcp : MappingProtocol::NatPmp;
    lead.gatewayAddress = facts.gatewayAddress;
    lead.clientAddress = facts.clientAddress;
    lead.nEpoch = facts.bPcp ? facts.nPcpEpoch : facts.nNatPmpEpoch;
    lead.externalAddress = facts.externalAddress;
    return lead;
}

GatewayLead GatewayLead::KnownPcpV6(const CString& gateway, const CString& client)
{
    GatewayLead lead;
    lead.nProtocol = MappingProtocol::Pcp;
    lead.gatewayAddress = AddressOf(gateway, AF_INET6, EngineDestinations().nGatewayPort);
    lead.clientAddress = AddressOf(client, AF_INET6);
    return lead;
}

CGatewayPortSession::CGatewayPortSession(CSessionEvents& events, CMappingLedger& ledger)
    : m_report(events, this), m_ledger(ledger)
{
}

// A request still unanswered when the command is dropped leaves the file as it was.
CGatewayPortSession::~CGatewayPortSession()
{
    RestoreAhead();
}

CString CGatewayPortSession::GatewayText() const
{
    return m_lead.gatewayAddress.ToString();
}

// RFC 6887 section 11.1: an IPv6 mapping suggests the IPv6 unspecified address, an IPv4
// one ::ffff:0.0.0.0.
void CGatewayPortSession::SetPcpAddresses(const CString& clientAddress)
{
    m_pcpRequest.clientAddress = AddressOf(clientAddress, IsIpv6() ? AF_INET6 : AF_INET).GetMappedIPv6();
    m_pcpRequest.suggestedExternalAddress = NoPreferredAddress(!IsIpv6());
}

void CGatewayPortSession::AnnounceGateway()
{
    Abandon();
    Log(CString(IsPcp() ? LogText::kGatewayRespondedPcp : LogText::kGatewayRespondedNatPmp) + GatewayText());
    m_report.OnRouterFound();
}

void CGatewayPortSession::Map(const MappingRequest& request)
{
    AnnounceGateway();
    m_request = request;
    if (IsIpv6()) {
        // As the user wrote it, the text the probe's client address was read from: a later
        // unmap looks the mapping up by it.
        if (m_request.strAddress.IsEmpty())
            m_request.strAddress = m_reach.strChosenAddress;
    } else {
        std::uint32_t nClient = m_lead.clientAddress.GetIPv4();
        if (!m_request.strAddress.IsEmpty())
            ParseNetworkIpv4(m_request.strAddress, nClient);
        m_request.strAddress = NetworkIpv4Text(nClient);
    }
    const std::uint32_t nLease = request.nLeaseSeconds == 0 ? kLongestLeaseAskedSeconds : request.nLeaseSeconds;
    std::optional<PcpMappingRecord> known;
    if (IsPcp()) {
        m_pcpRequest = PcpMapRequest{};
        m_pcpRequest.bTcp = request.bTcp;
        m_pcpRequest.nInternalPort = static_cast<std::uint16_t>(request.nPort);
        m_pcpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(request.ExternalPort());
        SetPcpAddresses(m_request.strAddress);
        // The gateway refuses a second nonce for a port it maps already: a map made by an
        // earlier run is renewed with that run's nonce.
        known = m_ledger.FindMapping(GatewayText().str(), m_pcpRequest.nInternalPort, request.bTcp);
        m_pcpRequest.nonce =
            known && known->strInternal == m_request.strAddress.str() ? known->nonce : MakePcpNonce();
    } else {
        m_natPmpRequest = NatPmpMapRequest{};
        m_natPmpRequest.bTcp = request.bTcp;
        m_natPmpRequest.nInternalPort = static_cast<std::uint16_t>(request.nPort);
        m_natPmpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(request.ExternalPort());
    }
    SendRequest(CommandMode::Map, nLease);
    if (IsPcp() && m_nMode == CommandMode::Map)
        WriteAhead(known, RecordOf(m_pcpRequest.nSuggestedExternalPort, nLease));
    Log(LogText::kAddRequested);
}

void CGatewayPortSession::Unmap(unsigned nPort, bool bTcp)
{
    AnnounceGateway();
    UnmapAtLead(nPort, bTcp);
}

void CGatewayPortSession::UnmapKnown(unsigned nPort, bool bTcp)
{
    Abandon();
    StartLog(CString(LogText::kPcpMappingAt) + GatewayText());
    UnmapAtLead(nPort, bTcp);
}

void CGatewayPortSession::UnmapAtLead(unsigned nPort, bool bTcp)
{
    m_request = MappingRequest{};
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    if (IsPcp()) {
        const auto pKnown = m_ledger.FindMapping(GatewayText().str(), static_cast<std::uint16_t>(nPort), bTcp);
        // The address the mapping was made for; over IPv6 the socket's own, as only it
        // may remove the mapping.
        const auto client = pKnown ? CSocketAddress::Parse(pKnown->strInternal.c_str()) : std::nullopt;
        const bool bClientRead = client && (IsIpv6() ? *client == m_lead.clientAddress : !client->IsIPv6());
        if (!bClientRead) {
            Log(LogText::kNoPcpMappingKnown + Number(nPort) + LogText::kNoPcpMappingKnownEnd);
            EndCommand(false);
            return;
        }
        m_pcpRequest = PcpMapRequest{};
        m_pcpRequest.nonce = pKnown->nonce;
        m_pcpRequest.bTcp = bTcp;
        m_pcpRequest.nInternalPort = static_cast<std::uint16_t>(nPort);
        m_pcpRequest.nSuggestedExternalPort = pKnown->nExternalPort;
        m_request.strAddress = pKnown->strInternal.c_str();
        SetPcpAddresses(m_request.strAddress);
    } else {
        m_natPmpRequest = NatPmpMapRequest{};
        m_natPmpRequest.bTcp = bTcp;
        m_natPmpRequest.nInternalPort = static_cast<std::uint16_t>(nPort);
    }
    SendRequest(CommandMode::Unmap, 0);
    if (IsPcp() && m_nMode == CommandMode::Unmap)
        WriteAhead(m_ledger.FindMapping(GatewayText().str(), static_cast<std::uint16_t>(nPort), bTcp), std::nullopt);
    Log(LogText::kDeleteRequested);
}

void CGatewayPortSession::StartAtGrantingGateway(const MappingRequest& request, const GrantedMapping& granted)
{
    Abandon();
    m_lead = GatewayLead{};
    m_lead.nProtocol = granted.nProtocol;
    m_lead.gatewayAddress = AddressOf(granted.strRouterHost, AF_INET, EngineDestinations().nGatewayPort);
    m_lead.clientAddress = AddressOf(granted.strInternalAddress, m_lead.gatewayAddress.GetFamily());
    m_lead.nEpoch = granted.nEpoch;
    m_lead.externalAddress = AddressOf(granted.strExternalAddress, AF_INET);
    m_renewed = granted;
    m_request = request;
    m_request.nPort = granted.nInternalPort;
    m_request.bTcp = granted.bTcp;
    m_request.strAddress = granted.strInternalAddress;
    m_pcpRequest = PcpMapRequest{};
    m_pcpRequest.nonce = granted.nonce;
    m_pcpRequest.bTcp = granted.bTcp;
    m_pcpRequest.nInternalPort = static_cast<std::uint16_t>(granted.nInternalPort);
    m_pcpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(granted.nExternalPort);
    SetPcpAddresses(granted.strInternalAddress);
    m_natPmpRequest = NatPmpMapRequest{};
    m_natPmpRequest.bTcp = granted.bTcp;
    m_natPmpRequest.nInternalPort = static_cast<std::uint16_t>(granted.nInternalPort);
    m_natPmpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(granted.nExternalPort);
}

// Quiet but for its one line, as the UPnP renewal is.
void CGatewayPortSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    StartAtGrantingGateway(request, granted);
    SendRequest(CommandMode::Renew, request.nLeaseSeconds == 0 ? kLongestLeaseAskedSeconds : request.nLeaseSeconds);
}

void CGatewayPortSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    StartAtGrantingGateway(request, granted);
    SendRequest(CommandMode::Release, 0);
    Log(LogText::kDeleteRequested);
}

// The gateway lists nothing back: what this PC made there is in the state file, and a
// listing of those is all a user can have, so it succeeds.
void CGatewayPortSession::List()
{
    AnnounceGateway();
    Log(IsPcp() ? LogText::kPcpCannotList : LogText::kNatPmpCannotList);
    m_listed = m_ledger.Records().mappings;
    std::erase_if(m_listed, [&](const PcpMappingRecord& record) { return record.strGateway != GatewayText().str(); });
    Log(m_listed.empty() ? LogText::kNoneMadeAtGateway : LogText::kMadeAtGateway);
    const std::int64_t nNow = m_ledger.Now();
    for (const PcpMappingRecord& record : m_listed)
        Log(ShownDeviceText(PcpRecordLine(record, nNow)));
    EndCommand(true);
}

void CGatewayPortSession::Abandon()
{
    RestoreAhead();
    m_repeats.Cancel();
    m_socket.Close();
    m_nMode = CommandMode::None;
}

void CGatewayPortSession::EndCommand(bool bSucceeded)
{
    Abandon();
    m_report.OnSessionEnded(bSucceeded);
}

void CGatewayPortSession::SendRequest(CommandMode nMode, std::uint32_t nLifetime)
{
    m_nMode = nMode;
    if (IsPcp()) {
        m_pcpRequest.nLifetime = nLifetime;
        m_datagram = BuildPcpMapRequest(m_pcpRequest);
    } else {
        m_natPmpRequest.nLifetime = nLifetime;
        m_datagram = BuildNatPmpMapRequest(m_natPmpRequest);
    }
    // Told first: a request that fails at once ends the command, and its deadline with it.
    m_report.OnRequestSent();
    // Over IPv6 from the address the mapping is for, which the gateway checks against the
    // request's client address.
    const bool bOpened = IsIpv6() ? !m_lead.clientAddress.IsAny() && m_socket.Open(m_lead.clientAddress)
                                  : m_socket.Open(CSocketAddress());
    if (!bOpened) {
        Log(LogText::kConnectionFailed);
        EndCommand(false);
        return;
    }
    // A datagram that is lost is sent again, later each time, for as long as its protocol
    // repeats it; the command's deadline ends the wait.
    m_repeats.Start(IsPcp() ? CRetransmitSchedule::Pcp() : CRetransmitSchedule::NatPmp());
}

void CGatewayPortSession::OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender)
{
    // Only the gateway itself answers for the gateway: its own address and port 5351.
    if (m_nMode == CommandMode::None || sender != m_lead.gatewayAddress)
        return;
    if (IsPcp()) {
        const PcpReply pcp = ReadPcpMapReply(reply, m_pcpRequest);
        if (pcp.kind == PcpReplyKind::Answer)
            OnPcpReply(pcp);
        else if (pcp.kind == PcpReplyKind::NatPmpOnly)
            OnRefused(FormatPcpError(1));
        return;
    }
    if (const auto natPmp = ReadNatPmpMapReply(reply, m_natPmpRequest))
        OnNatPmpReply(*natPmp);
}

void CGatewayPortSession::OnPcpReply(const PcpReply& reply)
{
    if (reply.nResult == kPcpCannotProvideExternal && m_nMode == CommandMode::Map) {
        OnPortHeld();
        return;
    }
    if (reply.nResult != 0) {
        OnRefused(FormatPcpError(reply.nResult));
        return;
    }
    if (IsRemoval()) {
        OnDeleted();
        return;
    }
    // Over IPv6 the external address is this PC's own, when the gateway does not translate.
    CString external;
    if (IsIpv4Mapped(reply.externalAddress)) {
        if (MappedIpv4(reply.externalAddress) != 0)
            external = HostOrderText(MappedIpv4(reply.externalAddress));
    } else if (reply.externalAddress != PcpAddress{}) {
        external = CSocketAddress::FromIPv6(reply.externalAddress).ToString();
    }
    OnMapped(reply.nExternalPort, reply.nLifetime, reply.nEpoch, external);
}

void CGatewayPortSession::OnNatPmpReply(const NatPmpMapReply& reply)
{
    if (reply.nResult != 0) {
        OnRefused(FormatNatPmpError(reply.nResult));
        return;
    }
    if (IsRemoval())
        OnDeleted();
    else
        OnMapped(reply.nExternalPort, reply.nLifetime, reply.nEpoch,
                 m_lead.externalAddress.IsAny() ? CString() : m_lead.externalAddress.ToString());
}

void CGatewayPortSession::OnMapped(std::uint16_t nExternalPort, std::uint32_t nLifetime, std::uint32_t nEpoch,
                                   const CString& externalAddress)
{
    m_repeats.Cancel();
    if (nLifetime == 0 || nExternalPort == 0) {
        OnRefused(nLifetime == 0 ? LogText::kGrantedNoTime : LogText::kGrantedNoPort);
        return;
    }
    const std::int64_t nSeenAt = SteadySeconds();
    GrantedMapping granted;
    granted.nProtocol = m_lead.nProtocol;
    granted.bTcp = m_request.bTcp;
    granted.nInternalPort = m_request.nPort;
    granted.nExternalPort = nExternalPort;
    granted.nLeaseSeconds = nLifetime;
    granted.strRouterHost = GatewayText();
    granted.nRouterPort = EngineDestinations().nGatewayPort;
    granted.strInternalAddress = m_request.strAddress;
    granted.nLeaseAsked = m_request.nLeaseSeconds;
    granted.nEpoch = nEpoch;
    granted.nEpochSeenAt = nSeenAt;
    granted.nonce = m_pcpRequest.nonce;
    granted.strExternalAddress = externalAddress;
    if (m_nMode == CommandMode::Renew) {
        // The gateway restarted since it granted the mapping: this request made it anew.
        if (EpochShowsLostState(m_renewed.nEpoch, m_renewed.nEpochSeenAt, nEpoch, nSeenAt))
            Log(LogText::kMappingLost);
        Log(FormatLeaseRenewed(nLifetime));
    } else {
        LogMapped(granted);
    }
    if (IsPcp()) {
        // Kept so that a later run can renew or remove what this one made.
        const PcpMappingRecord record = RecordOf(nExternalPort, nLifetime);
        if (!ConfirmAhead(record))
            m_ledger.PutMapping(record);
    }
    m_report.OnMappingGranted(granted);
    EndCommand(true);
}

// The gateway will not give the port suggested: with --any-port the map is asked again
// with no port suggested, and takes what the gateway grants.
void CGatewayPortSession::OnPortHeld()
{
    if (!m_request.bAnyPort || m_pcpRequest.nSuggestedExternalPort == 0) {
        Log(LogText::kMappingFailed);
        Log(FormatPcpError(kPcpCannotProvideExternal));
        if (!m_request.strConflictHint.IsEmpty())
            Log(m_request.strConflictHint);
        EndCommand(false);
        return;
    }
    // Sent again on the socket that is open: this runs in its own receive handler.
    m_repeats.Cancel();
    Log(LogText::kRouterChoosesPort);
    m_pcpRequest.nSuggestedExternalPort = 0;
    m_datagram = BuildPcpMapRequest(m_pcpRequest);
    m_report.OnRequestSent();
    m_repeats.Start(CRetransmitSchedule::Pcp());
    Log(LogText::kAddRequested);
}

void CGatewayPortSession::OnDeleted()
{
    m_repeats.Cancel();
    Log(LogText::kOldMappingDeleted);
    if (IsPcp() && !ConfirmAhead(std::nullopt))
        m_ledger.ForgetMapping(GatewayText().str(), static_cast<std::uint16_t>(m_request.nPort), m_request.bTcp);
    EndCommand(true);
}

PcpMappingRecord CGatewayPortSession::RecordOf(std::uint16_t nExternalPort, std::uint32_t nLifetime) const
{
    PcpMappingRecord record;
    record.strGateway = GatewayText().str();
    record.strInternal = m_request.strAddress.str();
    record.nPort = static_cast<std::uint16_t>(m_request.nPort);
    record.bTcp = m_request.bTcp;
    record.nonce = m_pcpRequest.nonce;
    record.nExternalPort = nExternalPort;
    record.nExpiry = m_ledger.Now() + nLifetime;
    return record;
}

void CGatewayPortSession::WriteAhead(const std::optional<PcpMappingRecord>& previous,
                                     const std::optional<PcpMappingRecord>& written)
{
    m_ahead = LedgerAhead{previous, written};
    if (written)
        m_ledger.PutMapping(*written);
    else
        m_ledger.ForgetMapping(GatewayText().str(), static_cast<std::uint16_t>(m_request.nPort), m_request.bTcp);
}

bool CGatewayPortSession::ConfirmAhead(const std::optional<PcpMappingRecord>& record)
{
    // An expiry a few seconds late is the time the answer took, not a lease the gateway cut.
    constexpr std::int64_t kExpirySlackSeconds = 5;
    std::optional<LedgerAhead> ahead = std::move(m_ahead);
    m_ahead.reset();
    if (!ahead || ahead->written.has_value() != record.has_value())
        return false;
    if (!record)
        return true;
    const PcpMappingRecord& written = *ahead->written;
    return written.strGateway == record->strGateway && written.strInternal == record->strInternal &&
           written.nPort == record->nPort && written.bTcp == record->bTcp && written.nonce == record->nonce &&
           written.nExternalPort == record->nExternalPort &&
           written.nExpiry - record->nExpiry <= kExpirySlackSeconds &&
           record->nExpiry - written.nExpiry <= kExpirySlackSeconds;
}

void CGatewayPortSession::RestoreAhead()
{
    if (!m_ahead)
        return;
    const LedgerAhead ahead = std::move(*m_ahead);
    m_ahead.reset();
    if (ahead.previous)
        m_ledger.PutMapping(*ahead.previous);
    else if (ahead.written)
        m_ledger.ForgetMapping(ahead.written->strGateway, ahead.written->nPort, ahead.written->bTcp);
}

void CGatewayPortSession::OnRefused(const CString& errorLine)
{
    if (m_nMode == CommandMode::Map)
        Log(LogText::kMappingFailed);
    Log(errorLine);
    if (m_nMode == CommandMode::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

void CGatewayPortSession::LogMapped(const GrantedMapping& granted)
{
    Log(LogText::kMappingAdded);
    if (!granted.strExternalAddress.IsEmpty()) {
        Log(LogText::kExternalAddress + granted.strExternalAddress);
        if (!IsIpv6() && !IsPublicIpv4(granted.strExternalAddress))
            Log(LogText::kExternalAddressNotPublic);
    } else {
        Log(LogText::kExternalAddressNotGiven);
    }
    Log(LogText::kExternalPort + Number(granted.nExternalPort));
    if (granted.nExternalPort != m_request.ExternalPort())
        Log(LogText::kRouterChoseExternalPort + Number(granted.nExternalPort) + "; port " +
            Number(m_request.ExternalPort()) + " was taken.");
    // Said only when another public port was asked for: a plain map's lines stay as they were.
    if ((m_request.nExternalPort != 0 || m_request.bAnyPort) && granted.nExternalPort != m_request.nPort)
        Log(LogText::kPublicPort + Number(granted.nExternalPort) + LogText::kForwardedToPort +
            Number(m_request.nPort) + ".");
    Log(LogText::kLeaseDuration + Number(granted.nLeaseSeconds));
    LogLease(granted.nLeaseSeconds);
}

// After the gateway's own figures, the lease in words, as the UPnP map says it.
void CGatewayPortSession::LogLease(std::uint32_t nGranted)
{
    for (const CString& line : LeaseLines(nGranted, m_request.nLeaseSeconds, m_request.strRenewalHint))
        Log(line);
}
