// CGatewayFlow: a command over PCP (RFC 6887) or NAT-PMP (RFC 6886) at one gateway, as one
// flow without a socket, a timer, a clock or the state file: one MAP request (a delete is
// one with lifetime 0), repeated until answered. Each event (a command, what the state
// file holds, whether the socket opened, a datagram with its sender and the time it came)
// goes in, and the actions that follow come out in the order the session performs them.
// What the flow needs of the state file or the socket it asks for with an action of its
// own, the last of its batch, which the session answers with the next event at once: so
// each read falls among the lines where the ledger's own lines expect it.
#pragma once

#include "control/command_facts.h"
#include "control/command_state.h"
#include "control/mapping_store.h"
#include "control/port_mapping_session.h"
#include "platform/socket_address.h"
#include "platform/string.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The gateway a command goes on with, as the probe found it.
struct GatewayLead {
    MappingProtocol nProtocol = MappingProtocol::Pcp;
    // The gateway's port 5351 and this PC's address there, as GatewayFacts holds them.
    CSocketAddress gatewayAddress;
    CSocketAddress clientAddress;
    std::uint32_t nEpoch = 0;
    // The any address when not known.
    CSocketAddress externalAddress;
    // A PCP gateway over IPv4 that answered NAT-PMP as well: what has no PCP record is
    // removed over NAT-PMP, which needs no nonce.
    bool bNatPmpToo = false;

    bool IsIpv6() const { return gatewayAddress.IsIPv6(); }

    // The gateway as the probe heard it: PCP when it answered so, else NAT-PMP.
    static GatewayLead From(const GatewayFacts& facts);
    // A PCP gateway over IPv6 that made a mapping this PC remembers, unheard by any probe;
    // the first at the engine's gateway port.
    static GatewayLead KnownPcpV6(const CString& gateway, const CString& client);
    static GatewayLead KnownPcpV6(const CString& gateway, const CString& client, unsigned nGatewayPort);
    // The gateway that granted a mapping, at nGatewayPort.
    static GatewayLead Granting(const GrantedMapping& granted, unsigned nGatewayPort);
};

struct GatewayAction {
    enum class Kind {
        Log,          // strText
        StartLog,     // strText, the first line of a new log
        RouterFound,
        RequestSent,  // the answer is due within the command's deadline
        // Asks, answered by the event named.
        FindRecord,   // the state file's record for record's gateway, port and protocol (bByPublicPort: the public port's, else the local port's): OnRecordFound
        ReadRecords,  // the state file's PCP records, and the ledger's time: OnRecords
        OpenSocket,   // the socket, bound to address (the any address: the system's choice): OnSocketOpened
        // Sends datagram to address now, and again on nProtocol's schedule while unanswered.
        StartRepeats,
        StopRepeats,
        CloseSocket,
        PutRecord,    // record, its expiry included, in place of the one for its gateway, port and protocol
        ForgetRecord, // the record for record's gateway, port and protocol
        Granted,      // granted
        Ended,        // bSucceeded
    };
    Kind nKind = Kind::Log;
    CString strText;
    CSocketAddress address;
    std::vector<std::uint8_t> datagram;
    MappingProtocol nProtocol = MappingProtocol::Pcp;
    PcpMappingRecord record;
    // FindRecord: answer too whether the state file can keep a record now.
    bool bRecordsKeptAsked = false;
    bool bByPublicPort = false;
    GrantedMapping granted;
    bool bSucceeded = false;
};

using GatewayActions = std::vector<GatewayAction>;

class CGatewayFlow {
public:
    // These protocols have no mapping without end: a "permanent" map asks for a week,
    // the longest lease a map may ask for, and the gateway cuts it to what it grants
    // (RFC 6887 section 15). A week rather than 0xFFFFFFFF: some gateways add the
    // lifetime to their clock in 32 bits.
    static constexpr std::uint32_t kLongestLeaseAskedSeconds = 604800;

    using NonceSource = std::function<PcpNonce()>;
    explicit CGatewayFlow(NonceSource nonces = MakePcpNonce) : m_nonces(std::move(nonces)) {}

    // The gateway the commands that follow go to; a renewal or release changes it to the
    // gateway that granted the mapping.
    void SetLead(const GatewayLead& lead) { m_lead = lead; }
    const GatewayLead& Lead() const { return m_lead; }
    // The mappings the last listing found in the state file for this gateway.
    const std::vector<PcpMappingRecord>& Listed() const { return m_listed; }

    // Each command first drops whatever was in flight. nGatewayPort: the port a grant
    // names for its gateway. reach: whose address an IPv6 map is for when it names none.
    GatewayActions Map(const MappingRequest& request, const RouterReach& reach, unsigned nGatewayPort);
    // Port 0 over NAT-PMP removes every mapping of this PC for that protocol (RFC 6886
    // section 3.4).
    GatewayActions Unmap(unsigned nPort, bool bTcp);
    // At the lead's gateway without its having answered a probe: for a mapping this PC
    // made and remembers.
    GatewayActions UnmapKnown(unsigned nPort, bool bTcp);
    GatewayActions List();
    // Quiet but for its one line, as the UPnP renewal is.
    GatewayActions Renew(const MappingRequest& request, const GrantedMapping& granted, unsigned nGatewayPort);
    GatewayActions Release(const MappingRequest& request, const GrantedMapping& granted, unsigned nGatewayPort);
    // Stops whatever is in flight, in silence; what was written ahead is put back.
    GatewayActions Abandon();

    // The front end's own unmap command ("velmora-cli unmap"), named where a mapping can be
    // removed only so; empty in the window.
    void SetUnmapCommand(const CString& command) { m_strUnmapCommand = command; }

    // The answers to the asks; each is nothing when that ask is not what the flow awaits.
    // bRecordsKept: the state file can keep a record now.
    GatewayActions OnRecordFound(const std::optional<PcpMappingRecord>& known, bool bRecordsKept = true);
    // nLedgerNow: the ledger's time, seconds since the Unix epoch.
    GatewayActions OnRecords(std::vector<PcpMappingRecord> records, std::int64_t nLedgerNow);
    GatewayActions OnSocketOpened(bool bOpened, std::int64_t nLedgerNow);
    // nSteadySeconds: this PC's steady clock when it came, against which the gateway's
    // epoch is held. Nothing when it is no answer to the request in flight.
    GatewayActions OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender,
                              std::int64_t nSteadySeconds, std::int64_t nLedgerNow);

    CommandMode Mode() const { return m_nMode; }

private:
    // What the flow waits for.
    enum class Wait { Nothing, Record, Records, Socket, Answer };

    // The record written ahead of the answer (nothing: removed ahead), and what it replaced.
    struct LedgerAhead {
        std::optional<PcpMappingRecord> previous;
        std::optional<PcpMappingRecord> written;
    };

    void Stop(GatewayActions& actions);
    void Announce(GatewayActions& actions);
    void UnmapAtLead(GatewayActions& actions, unsigned nPort, bool bTcp);
    void UnmapKnownRecord(GatewayActions& actions, const std::optional<PcpMappingRecord>& known);
    // This command goes over NAT-PMP at a PCP gateway that speaks both.
    void UseNatPmp(GatewayActions& actions, unsigned nSuggestedExternalPort);
    void StartAtGrantingGateway(GatewayActions& actions, const MappingRequest& request, const GrantedMapping& granted,
                                unsigned nGatewayPort);
    void SendRequest(GatewayActions& actions, std::uint32_t nLifetime);
    void AfterOpen(GatewayActions& actions, bool bOpened, std::int64_t nLedgerNow);
    void StartRepeats(GatewayActions& actions);
    void StopRepeats(GatewayActions& actions);
    void EndCommand(GatewayActions& actions, bool bSucceeded);

    void OnPcpReply(GatewayActions& actions, const PcpReply& reply, std::int64_t nSteadySeconds, std::int64_t nLedgerNow);
    void OnNatPmpReply(GatewayActions& actions, const NatPmpMapReply& reply, std::int64_t nSteadySeconds);
    // externalAddress: empty when not given.
    void OnMapped(GatewayActions& actions, std::uint16_t nExternalPort, std::uint32_t nLifetime, std::uint32_t nEpoch,
                  const CString& externalAddress, std::int64_t nSteadySeconds, std::int64_t nLedgerNow);
    // PCP's CANNOT_PROVIDE_EXTERNAL to a map.
    void OnPortHeld(GatewayActions& actions);
    void OnDeleted(GatewayActions& actions);
    void OnRefused(GatewayActions& actions, const CString& errorLine);
    void LogMapped(GatewayActions& actions, const GrantedMapping& granted);

    // The state file's durable write takes about as long as the gateway's answer, so a map's
    // record is written, and an unmap's removed, once the request is out; the answer then
    // confirms it, or what the file held before is put back.
    // The record of this command's mapping, kept nLifetime seconds from nLedgerNow.
    PcpMappingRecord RecordOf(std::uint16_t nExternalPort, std::uint32_t nLifetime, std::int64_t nLedgerNow) const;
    // The key of this command's record: its gateway, port and protocol.
    PcpMappingRecord KeyOf() const;
    void WriteAhead(GatewayActions& actions, const std::optional<PcpMappingRecord>& previous,
                    const std::optional<PcpMappingRecord>& written);
    // True when the record written ahead is record, within a few seconds of its expiry.
    bool ConfirmAhead(const std::optional<PcpMappingRecord>& record);
    void RestoreAhead(GatewayActions& actions);

    CString GatewayText() const { return m_lead.gatewayAddress.ToString(); }
    // The protocol of this command: the lead's, or NAT-PMP where the command had to use it.
    MappingProtocol Protocol() const { return m_bOverNatPmp ? MappingProtocol::NatPmp : m_lead.nProtocol; }
    bool IsPcp() const { return Protocol() == MappingProtocol::Pcp; }
    bool IsIpv6() const { return m_lead.IsIpv6(); }
    bool IsRemoval() const { return m_nMode == CommandMode::Unmap || m_nMode == CommandMode::Release; }
    // The client and suggested external addresses of a PCP request for this PC's address.
    void SetPcpAddresses(const CString& clientAddress);

    NonceSource m_nonces;
    GatewayLead m_lead;
    unsigned m_nGatewayPort = 0;
    std::vector<PcpMappingRecord> m_listed;
    MappingRequest m_request;
    // The mapping a renewal is for: its epoch tells whether the gateway lost it.
    GrantedMapping m_renewed;
    // The command from its start to its end: Map, Unmap, List, Renew or Release; None otherwise.
    CommandMode m_nMode = CommandMode::None;
    Wait m_nWait = Wait::Nothing;
    // The lifetime the request asks for.
    std::uint32_t m_nLifetime = 0;
    // What the state file held for this mapping when the command began.
    std::optional<PcpMappingRecord> m_known;
    std::optional<LedgerAhead> m_ahead;
    PcpMapRequest m_pcpRequest;
    NatPmpMapRequest m_natPmpRequest;
    std::vector<std::uint8_t> m_datagram;
    CString m_strUnmapCommand;
    // This command went over NAT-PMP at a PCP gateway.
    bool m_bOverNatPmp = false;
    // Asked to be opened and not closed since; repeating and not stopped since.
    bool m_bSocketOpen = false;
    bool m_bRepeating = false;
};
