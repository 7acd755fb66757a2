#include "control/gateway_flow.h"

#include "control/known_mapping_lines.h"
#include "control/log_texts.h"
#include "protocol/device_text.h"
#include "protocol/ipv4_text.h"
#include "protocol/lease_words.h"
#include "protocol/soap_envelope.h"

#include <utility>

namespace {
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

GatewayAction Action(GatewayAction::Kind nKind)
{
    GatewayAction action;
    action.nKind = nKind;
    return action;
}

void Log(GatewayActions& actions, const CString& text)
{
    GatewayAction action = Action(GatewayAction::Kind::Log);
    action.strText = text;
    actions.push_back(std::move(action));
}

void PutRecord(GatewayActions& actions, const PcpMappingRecord& record)
{
    GatewayAction action = Action(GatewayAction::Kind::PutRecord);
    action.record = record;
    actions.push_back(std::move(action));
}

void ForgetRecord(GatewayActions& actions, const PcpMappingRecord& key)
{
    GatewayAction action = Action(GatewayAction::Kind::ForgetRecord);
    action.record = key;
    actions.push_back(std::move(action));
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
    lead.bNatPmpToo = facts.bPcp && facts.SpeaksNatPmp() && !facts.IsIpv6();
    return lead;
}

GatewayLead GatewayLead::KnownPcpV6(const CString& gateway, const CString& client, unsigned nGatewayPort)
{
    GatewayLead lead;
    lead.nProtocol = MappingProtocol::Pcp;
    lead.gatewayAddress = AddressOf(gateway, AF_INET6, nGatewayPort);
    lead.clientAddress = AddressOf(client, AF_INET6);
    return lead;
}

GatewayLead GatewayLead::Granting(const GrantedMapping& granted, unsigned nGatewayPort)
{
    GatewayLead lead;
    lead.nProtocol = granted.nProtocol;
    lead.gatewayAddress = AddressOf(granted.strRouterHost, AF_INET, nGatewayPort);
    lead.clientAddress = AddressOf(granted.strInternalAddress, lead.gatewayAddress.GetFamily());
    lead.nEpoch = granted.Gateway() ? granted.Gateway()->nEpoch : 0;
    lead.externalAddress = AddressOf(granted.strExternalAddress, AF_INET);
    return lead;
}

GatewayActions CGatewayFlow::Abandon()
{
    GatewayActions actions;
    Stop(actions);
    return actions;
}

void CGatewayFlow::Stop(GatewayActions& actions)
{
    RestoreAhead(actions);
    StopRepeats(actions);
    if (m_bSocketOpen) {
        actions.push_back(Action(GatewayAction::Kind::CloseSocket));
        m_bSocketOpen = false;
    }
    m_nMode = CommandMode::None;
    m_nWait = Wait::Nothing;
    m_bOverNatPmp = false;
}

void CGatewayFlow::StopRepeats(GatewayActions& actions)
{
    if (!m_bRepeating)
        return;
    actions.push_back(Action(GatewayAction::Kind::StopRepeats));
    m_bRepeating = false;
}

// A datagram that is lost is sent again, later each time, for as long as its protocol
// repeats it; the command's deadline ends the wait.
void CGatewayFlow::StartRepeats(GatewayActions& actions)
{
    GatewayAction action = Action(GatewayAction::Kind::StartRepeats);
    action.datagram = m_datagram;
    action.address = m_lead.gatewayAddress;
    action.nProtocol = Protocol();
    actions.push_back(std::move(action));
    m_bRepeating = true;
}

void CGatewayFlow::EndCommand(GatewayActions& actions, bool bSucceeded)
{
    Stop(actions);
    GatewayAction action = Action(GatewayAction::Kind::Ended);
    action.bSucceeded = bSucceeded;
    actions.push_back(std::move(action));
}

void CGatewayFlow::Announce(GatewayActions& actions)
{
    Stop(actions);
    Log(actions, CString(IsPcp() ? LogText::kGatewayRespondedPcp : LogText::kGatewayRespondedNatPmp) + GatewayText());
    actions.push_back(Action(GatewayAction::Kind::RouterFound));
}

// RFC 6887 section 11.1: an IPv6 mapping suggests the IPv6 unspecified address, an IPv4
// one ::ffff:0.0.0.0.
void CGatewayFlow::SetPcpAddresses(const CString& clientAddress)
{
    m_pcpRequest.clientAddress = AddressOf(clientAddress, IsIpv6() ? AF_INET6 : AF_INET).GetMappedIPv6();
    m_pcpRequest.suggestedExternalAddress = NoPreferredAddress(!IsIpv6());
}

GatewayActions CGatewayFlow::Map(const MappingRequest& request, const RouterReach& reach, unsigned nGatewayPort)
{
    GatewayActions actions;
    Announce(actions);
    m_nMode = CommandMode::Map;
    m_nGatewayPort = nGatewayPort;
    m_request = request;
    if (IsIpv6()) {
        // As the user wrote it, the text the probe's client address was read from: a later
        // unmap looks the mapping up by it.
        if (m_request.strAddress.IsEmpty())
            m_request.strAddress = reach.strChosenAddress;
    } else {
        std::uint32_t nClient = m_lead.clientAddress.GetIPv4();
        if (!m_request.strAddress.IsEmpty())
            ParseNetworkIpv4(m_request.strAddress, nClient);
        m_request.strAddress = NetworkIpv4Text(nClient);
    }
    m_nLifetime = request.nLeaseSeconds == 0 ? kLongestLeaseAskedSeconds : request.nLeaseSeconds;
    if (!IsPcp()) {
        UseNatPmp(actions, request.ExternalPort());
        return actions;
    }
    m_pcpRequest = PcpMapRequest{};
    m_pcpRequest.bTcp = request.bTcp;
    m_pcpRequest.nInternalPort = static_cast<std::uint16_t>(request.nPort);
    m_pcpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(request.ExternalPort());
    SetPcpAddresses(m_request.strAddress);
    // The gateway refuses a second nonce for a port it maps already: a map made by an
    // earlier run is renewed with that run's nonce.
    GatewayAction find = Action(GatewayAction::Kind::FindRecord);
    find.record = KeyOf();
    find.bRecordsKeptAsked = m_lead.bNatPmpToo;
    actions.push_back(std::move(find));
    m_nWait = Wait::Record;
    return actions;
}

GatewayActions CGatewayFlow::Unmap(unsigned nPort, bool bTcp)
{
    GatewayActions actions;
    Announce(actions);
    UnmapAtLead(actions, nPort, bTcp);
    return actions;
}

GatewayActions CGatewayFlow::UnmapKnown(unsigned nPort, bool bTcp)
{
    GatewayActions actions;
    Stop(actions);
    GatewayAction first = Action(GatewayAction::Kind::StartLog);
    first.strText = CString(LogText::kPcpMappingAt) + GatewayText();
    actions.push_back(std::move(first));
    UnmapAtLead(actions, nPort, bTcp);
    return actions;
}

void CGatewayFlow::UnmapAtLead(GatewayActions& actions, unsigned nPort, bool bTcp)
{
    m_nMode = CommandMode::Unmap;
    m_nLifetime = 0;
    m_request = MappingRequest{};
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    // Every mapping at once is NAT-PMP's alone: PCP removes one mapping, by its nonce.
    if (nPort == 0 && (!IsPcp() || m_lead.bNatPmpToo)) {
        Log(actions, LogText::kRemovingEveryNatPmp + CString(bTcp ? "TCP" : "UDP") + "...");
        UseNatPmp(actions, 0);
        return;
    }
    if (IsPcp()) {
        // The port an unmap names is the public one, whatever the protocol.
        GatewayAction find = Action(GatewayAction::Kind::FindRecord);
        find.record = KeyOf();
        find.bByPublicPort = true;
        actions.push_back(std::move(find));
        m_nWait = Wait::Record;
        return;
    }
    UseNatPmp(actions, 0);
}

void CGatewayFlow::UseNatPmp(GatewayActions& actions, unsigned nSuggestedExternalPort)
{
    m_bOverNatPmp = m_lead.nProtocol == MappingProtocol::Pcp;
    m_natPmpRequest = NatPmpMapRequest{};
    m_natPmpRequest.bTcp = m_request.bTcp;
    m_natPmpRequest.nInternalPort = static_cast<std::uint16_t>(m_request.nPort);
    m_natPmpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(nSuggestedExternalPort);
    SendRequest(actions, m_nLifetime);
}

GatewayActions CGatewayFlow::OnRecordFound(const std::optional<PcpMappingRecord>& known, bool bRecordsKept)
{
    GatewayActions actions;
    if (m_nWait != Wait::Record)
        return actions;
    m_nWait = Wait::Nothing;
    m_known = known;
    if (m_nMode == CommandMode::Unmap) {
        UnmapKnownRecord(actions, known);
        return actions;
    }
    // A PCP mapping whose nonce is lost cannot be removed before its lease ends; one made
    // over NAT-PMP can, by its port alone.
    if (!bRecordsKept && m_lead.bNatPmpToo) {
        Log(actions, LogText::kRecordNotKeptOverNatPmp);
        UseNatPmp(actions, m_request.ExternalPort());
        return actions;
    }
    m_pcpRequest.nonce = known && known->strInternal == m_request.strAddress.str() ? known->nonce : m_nonces();
    SendRequest(actions, m_nLifetime);
    return actions;
}

void CGatewayFlow::UnmapKnownRecord(GatewayActions& actions, const std::optional<PcpMappingRecord>& known)
{
    const unsigned nPort = m_request.nPort;
    const bool bTcp = m_request.bTcp;
    // The address the mapping was made for; over IPv6 the socket's own, as only it
    // may remove the mapping.
    // An unmap names the public port: the local port of another one's mapping is not it,
    // and NAT-PMP's delete, which names the local port, would remove that one all the same.
    if (known && known->nExternalPort != 0 && known->nExternalPort != nPort) {
        const CString publicPort = DecimalText(known->nExternalPort);
        Log(actions, CString(LogText::kPort) + DecimalText(nPort) + LogText::kLocalPortOf + publicPort +
                         LogText::kUnmapPublicPort + publicPort + LogText::kUnmapPublicPortEnd);
        EndCommand(actions, false);
        return;
    }
    const auto client = known ? CSocketAddress::Parse(known->strInternal.c_str()) : std::nullopt;
    const bool bClientRead = client && (IsIpv6() ? *client == m_lead.clientAddress : !client->IsIPv6());
    if (!bClientRead && m_lead.bNatPmpToo) {
        Log(actions, LogText::kNoPcpMappingKnown + DecimalText(nPort) + LogText::kRemovingOverNatPmpEnd);
        UseNatPmp(actions, 0);
        return;
    }
    if (!bClientRead) {
        Log(actions, LogText::kNoPcpMappingKnown + DecimalText(nPort) + LogText::kNoPcpMappingKnownEnd);
        EndCommand(actions, false);
        return;
    }
    // The record names the local port the delete must name, and its own key.
    m_request.nPort = known->nPort;
    m_pcpRequest = PcpMapRequest{};
    m_pcpRequest.nonce = known->nonce;
    m_pcpRequest.bTcp = bTcp;
    m_pcpRequest.nInternalPort = known->nPort;
    m_pcpRequest.nSuggestedExternalPort = known->nExternalPort;
    m_request.strAddress = known->strInternal.c_str();
    SetPcpAddresses(m_request.strAddress);
    SendRequest(actions, 0);
}

void CGatewayFlow::StartAtGrantingGateway(GatewayActions& actions, const MappingRequest& request,
                                          const GrantedMapping& granted, unsigned nGatewayPort)
{
    Stop(actions);
    m_nGatewayPort = nGatewayPort;
    m_lead = GatewayLead::Granting(granted, nGatewayPort);
    m_renewed = granted;
    m_request = request;
    m_request.nPort = granted.nInternalPort;
    m_request.bTcp = granted.bTcp;
    m_request.strAddress = granted.strInternalAddress;
    m_pcpRequest = PcpMapRequest{};
    if (const GatewayGrant* pAt = granted.Gateway())
        m_pcpRequest.nonce = pAt->nonce;
    m_pcpRequest.bTcp = granted.bTcp;
    m_pcpRequest.nInternalPort = static_cast<std::uint16_t>(granted.nInternalPort);
    m_pcpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(granted.nExternalPort);
    SetPcpAddresses(granted.strInternalAddress);
    m_natPmpRequest = NatPmpMapRequest{};
    m_natPmpRequest.bTcp = granted.bTcp;
    m_natPmpRequest.nInternalPort = static_cast<std::uint16_t>(granted.nInternalPort);
    m_natPmpRequest.nSuggestedExternalPort = static_cast<std::uint16_t>(granted.nExternalPort);
}

GatewayActions CGatewayFlow::Renew(const MappingRequest& request, const GrantedMapping& granted, unsigned nGatewayPort)
{
    GatewayActions actions;
    StartAtGrantingGateway(actions, request, granted, nGatewayPort);
    m_nMode = CommandMode::Renew;
    SendRequest(actions, request.nLeaseSeconds == 0 ? kLongestLeaseAskedSeconds : request.nLeaseSeconds);
    return actions;
}

GatewayActions CGatewayFlow::Release(const MappingRequest& request, const GrantedMapping& granted,
                                     unsigned nGatewayPort)
{
    GatewayActions actions;
    StartAtGrantingGateway(actions, request, granted, nGatewayPort);
    m_nMode = CommandMode::Release;
    SendRequest(actions, 0);
    return actions;
}

// The gateway lists nothing back: what this PC made there is in the state file, and a
// listing of those is all a user can have, so it succeeds.
GatewayActions CGatewayFlow::List()
{
    GatewayActions actions;
    Announce(actions);
    m_nMode = CommandMode::List;
    Log(actions, IsPcp() ? LogText::kPcpCannotList : LogText::kNatPmpCannotList);
    actions.push_back(Action(GatewayAction::Kind::ReadRecords));
    m_nWait = Wait::Records;
    return actions;
}

GatewayActions CGatewayFlow::OnRecords(std::vector<PcpMappingRecord> records, std::int64_t nLedgerNow)
{
    GatewayActions actions;
    if (m_nWait != Wait::Records)
        return actions;
    m_nWait = Wait::Nothing;
    m_listed = std::move(records);
    std::erase_if(m_listed, [&](const PcpMappingRecord& record) { return record.strGateway != GatewayText().str(); });
    Log(actions, m_listed.empty() ? LogText::kNoneMadeAtGateway : LogText::kMadeAtGateway);
    for (const PcpMappingRecord& record : m_listed)
        Log(actions, ShownDeviceText(PcpRecordLine(record, nLedgerNow)));
    EndCommand(actions, true);
    return actions;
}

void CGatewayFlow::SendRequest(GatewayActions& actions, std::uint32_t nLifetime)
{
    if (IsPcp()) {
        m_pcpRequest.nLifetime = nLifetime;
        m_datagram = BuildPcpMapRequest(m_pcpRequest);
    } else {
        m_natPmpRequest.nLifetime = nLifetime;
        m_datagram = BuildNatPmpMapRequest(m_natPmpRequest);
    }
    // Told first: a request that fails at once ends the command, and its deadline with it.
    actions.push_back(Action(GatewayAction::Kind::RequestSent));
    // Over IPv6 from the address the mapping is for, which the gateway checks against the
    // request's client address.
    if (IsIpv6() && m_lead.clientAddress.IsAny()) {
        AfterOpen(actions, false, 0);
        return;
    }
    GatewayAction open = Action(GatewayAction::Kind::OpenSocket);
    open.address = IsIpv6() ? m_lead.clientAddress : CSocketAddress();
    actions.push_back(std::move(open));
    m_bSocketOpen = true;
    m_nWait = Wait::Socket;
}

GatewayActions CGatewayFlow::OnSocketOpened(bool bOpened, std::int64_t nLedgerNow)
{
    GatewayActions actions;
    if (m_nWait != Wait::Socket)
        return actions;
    m_nWait = Wait::Nothing;
    AfterOpen(actions, bOpened, nLedgerNow);
    return actions;
}

// The line that says the request is out follows even a socket that failed, after the
// command's end, as it always has.
void CGatewayFlow::AfterOpen(GatewayActions& actions, bool bOpened, std::int64_t nLedgerNow)
{
    const CommandMode nMode = m_nMode;
    if (!bOpened) {
        Log(actions, LogText::kConnectionFailed);
        EndCommand(actions, false);
    } else {
        m_nWait = Wait::Answer;
        StartRepeats(actions);
        if (IsPcp() && nMode == CommandMode::Map)
            WriteAhead(actions, m_known, RecordOf(m_pcpRequest.nSuggestedExternalPort, m_nLifetime, nLedgerNow));
        else if (IsPcp() && nMode == CommandMode::Unmap)
            WriteAhead(actions, m_known, std::nullopt);
    }
    if (nMode == CommandMode::Map)
        Log(actions, LogText::kAddRequested);
    else if (nMode == CommandMode::Unmap || nMode == CommandMode::Release)
        Log(actions, LogText::kDeleteRequested);
}

GatewayActions CGatewayFlow::OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender,
                                        std::int64_t nSteadySeconds, std::int64_t nLedgerNow)
{
    GatewayActions actions;
    // Only the gateway itself answers for the gateway: its own address and port 5351.
    if (m_nWait != Wait::Answer || sender != m_lead.gatewayAddress)
        return actions;
    if (IsPcp()) {
        const PcpReply pcp = ReadPcpMapReply(datagram, m_pcpRequest);
        if (pcp.kind == PcpReplyKind::Answer)
            OnPcpReply(actions, pcp, nSteadySeconds, nLedgerNow);
        else if (pcp.kind == PcpReplyKind::NatPmpOnly)
            OnRefused(actions, FormatPcpError(1));
        return actions;
    }
    if (const auto natPmp = ReadNatPmpMapReply(datagram, m_natPmpRequest))
        OnNatPmpReply(actions, *natPmp, nSteadySeconds);
    return actions;
}

void CGatewayFlow::OnPcpReply(GatewayActions& actions, const PcpReply& reply, std::int64_t nSteadySeconds,
                              std::int64_t nLedgerNow)
{
    if (reply.nResult == kPcpCannotProvideExternal && m_nMode == CommandMode::Map) {
        OnPortHeld(actions);
        return;
    }
    if (reply.nResult != 0) {
        OnRefused(actions, FormatPcpError(reply.nResult));
        return;
    }
    if (IsRemoval()) {
        OnDeleted(actions);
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
    OnMapped(actions, reply.nExternalPort, reply.nLifetime, reply.nEpoch, external, nSteadySeconds, nLedgerNow);
}

void CGatewayFlow::OnNatPmpReply(GatewayActions& actions, const NatPmpMapReply& reply, std::int64_t nSteadySeconds)
{
    if (reply.nResult != 0) {
        OnRefused(actions, FormatNatPmpError(reply.nResult));
        return;
    }
    if (IsRemoval())
        OnDeleted(actions);
    else
        OnMapped(actions, reply.nExternalPort, reply.nLifetime, reply.nEpoch,
                 m_lead.externalAddress.IsAny() ? CString() : m_lead.externalAddress.ToString(), nSteadySeconds, 0);
}

void CGatewayFlow::OnMapped(GatewayActions& actions, std::uint16_t nExternalPort, std::uint32_t nLifetime,
                            std::uint32_t nEpoch, const CString& externalAddress, std::int64_t nSteadySeconds,
                            std::int64_t nLedgerNow)
{
    StopRepeats(actions);
    if (nLifetime == 0 || nExternalPort == 0) {
        OnRefused(actions, nLifetime == 0 ? LogText::kGrantedNoTime : LogText::kGrantedNoPort);
        return;
    }
    GrantedMapping granted;
    granted.nProtocol = Protocol();
    granted.bTcp = m_request.bTcp;
    granted.nInternalPort = m_request.nPort;
    granted.nExternalPort = nExternalPort;
    granted.nLeaseSeconds = nLifetime;
    granted.strRouterHost = GatewayText();
    granted.nRouterPort = m_nGatewayPort;
    granted.strInternalAddress = m_request.strAddress;
    granted.nLeaseAsked = m_request.nLeaseSeconds;
    granted.at = GatewayGrant{nEpoch, nSteadySeconds, m_pcpRequest.nonce};
    granted.strExternalAddress = externalAddress;
    if (m_nMode == CommandMode::Renew) {
        // The gateway restarted since it granted the mapping: this request made it anew.
        const GatewayGrant renewed = m_renewed.Gateway() ? *m_renewed.Gateway() : GatewayGrant{};
        if (EpochShowsLostState(renewed.nEpoch, renewed.nEpochSeenAt, nEpoch, nSteadySeconds))
            Log(actions, LogText::kMappingLost);
        Log(actions, FormatLeaseRenewed(nLifetime));
    } else {
        LogMapped(actions, granted);
        if (m_bOverNatPmp && !m_strUnmapCommand.IsEmpty())
            Log(actions, LogText::kRemoveWithoutRecord + m_strUnmapCommand + (m_request.bTcp ? " " : " --udp ") +
                             DecimalText(m_request.nPort));
    }
    if (IsPcp()) {
        // Kept so that a later run can renew or remove what this one made.
        const PcpMappingRecord record = RecordOf(nExternalPort, nLifetime, nLedgerNow);
        if (!ConfirmAhead(record))
            PutRecord(actions, record);
    }
    GatewayAction grant = Action(GatewayAction::Kind::Granted);
    grant.granted = std::move(granted);
    actions.push_back(std::move(grant));
    EndCommand(actions, true);
}

// The gateway will not give the port suggested: with --any-port the map is asked again
// with no port suggested, and takes what the gateway grants.
void CGatewayFlow::OnPortHeld(GatewayActions& actions)
{
    if (!m_request.bAnyPort || m_pcpRequest.nSuggestedExternalPort == 0) {
        Log(actions, LogText::kMappingFailed);
        Log(actions, FormatPcpError(kPcpCannotProvideExternal));
        if (!m_request.strConflictHint.IsEmpty())
            Log(actions, m_request.strConflictHint);
        EndCommand(actions, false);
        return;
    }
    // Sent again on the socket that is open.
    StopRepeats(actions);
    Log(actions, LogText::kRouterChoosesPort);
    m_pcpRequest.nSuggestedExternalPort = 0;
    m_datagram = BuildPcpMapRequest(m_pcpRequest);
    actions.push_back(Action(GatewayAction::Kind::RequestSent));
    StartRepeats(actions);
    Log(actions, LogText::kAddRequested);
}

void CGatewayFlow::OnDeleted(GatewayActions& actions)
{
    StopRepeats(actions);
    Log(actions, LogText::kOldMappingDeleted);
    if (IsPcp() && !ConfirmAhead(std::nullopt))
        ForgetRecord(actions, KeyOf());
    EndCommand(actions, true);
}

void CGatewayFlow::OnRefused(GatewayActions& actions, const CString& errorLine)
{
    if (m_nMode == CommandMode::Map)
        Log(actions, LogText::kMappingFailed);
    Log(actions, errorLine);
    if (m_nMode == CommandMode::Renew)
        Log(actions, LogText::kRenewalFailed);
    EndCommand(actions, false);
}

PcpMappingRecord CGatewayFlow::KeyOf() const
{
    PcpMappingRecord key;
    key.strGateway = GatewayText().str();
    key.nPort = static_cast<std::uint16_t>(m_request.nPort);
    key.bTcp = m_request.bTcp;
    return key;
}

PcpMappingRecord CGatewayFlow::RecordOf(std::uint16_t nExternalPort, std::uint32_t nLifetime,
                                        std::int64_t nLedgerNow) const
{
    PcpMappingRecord record = KeyOf();
    record.strInternal = m_request.strAddress.str();
    record.nonce = m_pcpRequest.nonce;
    record.nExternalPort = nExternalPort;
    record.nExpiry = nLedgerNow + nLifetime;
    return record;
}

void CGatewayFlow::WriteAhead(GatewayActions& actions, const std::optional<PcpMappingRecord>& previous,
                              const std::optional<PcpMappingRecord>& written)
{
    m_ahead = LedgerAhead{previous, written};
    if (written)
        PutRecord(actions, *written);
    else
        ForgetRecord(actions, KeyOf());
}

bool CGatewayFlow::ConfirmAhead(const std::optional<PcpMappingRecord>& record)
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

void CGatewayFlow::RestoreAhead(GatewayActions& actions)
{
    if (!m_ahead)
        return;
    const LedgerAhead ahead = std::move(*m_ahead);
    m_ahead.reset();
    if (ahead.previous)
        PutRecord(actions, *ahead.previous);
    else if (ahead.written)
        ForgetRecord(actions, *ahead.written);
}

void CGatewayFlow::LogMapped(GatewayActions& actions, const GrantedMapping& granted)
{
    Log(actions, LogText::kMappingAdded);
    if (!granted.strExternalAddress.IsEmpty()) {
        Log(actions, LogText::kExternalAddress + granted.strExternalAddress);
        if (!IsIpv6() && !IsPublicIpv4(granted.strExternalAddress))
            Log(actions, LogText::kExternalAddressNotPublic);
    } else {
        Log(actions, LogText::kExternalAddressNotGiven);
    }
    Log(actions, LogText::kExternalPort + DecimalText(granted.nExternalPort));
    if (granted.nExternalPort != m_request.ExternalPort())
        Log(actions, LogText::kRouterChoseExternalPort + DecimalText(granted.nExternalPort) + "; port " +
                         DecimalText(m_request.ExternalPort()) + " was taken.");
    // Said only when another public port was asked for: a plain map's lines stay as they were.
    if ((m_request.nExternalPort != 0 || m_request.bAnyPort) && granted.nExternalPort != m_request.nPort)
        Log(actions, LogText::kPublicPort + DecimalText(granted.nExternalPort) + LogText::kForwardedToPort +
                         DecimalText(m_request.nPort) + ".");
    Log(actions, LogText::kLeaseDuration + DecimalText(granted.nLeaseSeconds));
    // After the gateway's own figures, the lease in words, as the UPnP map says it.
    for (const CString& line : LeaseLines(granted.nLeaseSeconds, m_request.nLeaseSeconds, m_request.strRenewalHint))
        Log(actions, line);
}
