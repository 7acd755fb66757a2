// CGatewayPortSession carries a command out over PCP (RFC 6887) or NAT-PMP (RFC 6886),
// with the gateway the probe heard: one MAP request (a delete is one with lifetime 0),
// repeated until answered, on a socket of its own.
#pragma once

#include "control/command_facts.h"
#include "control/command_state.h"
#include "control/mapping_store.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "net/datagram_socket.h"
#include "net/retransmitter.h"
#include "platform/socket_address.h"
#include "platform/string.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CMappingLedger;

// The gateway a command goes on with, as the probe found it.
struct GatewayLead {
    MappingProtocol nProtocol = MappingProtocol::Pcp;
    // The gateway's port 5351 and this PC's address there, as GatewayFacts holds them.
    CSocketAddress gatewayAddress;
    CSocketAddress clientAddress;
    std::uint32_t nEpoch = 0;
    // The any address when not known.
    CSocketAddress externalAddress;

    bool IsIpv6() const { return gatewayAddress.IsIPv6(); }

    // The gateway as the probe heard it: PCP when it answered so, else NAT-PMP.
    static GatewayLead From(const GatewayFacts& facts);
    // A PCP gateway over IPv6 that made a mapping this PC remembers, unheard by any probe.
    static GatewayLead KnownPcpV6(const CString& gateway, const CString& client);
};

class CGatewayPortSession : public CPortMappingSession, private CDatagramListener {
public:
    // These protocols have no mapping without end: a "permanent" map asks for a week,
    // the longest lease a map may ask for, and the gateway cuts it to what it grants
    // (RFC 6887 section 15). A week rather than 0xFFFFFFFF: some gateways add the
    // lifetime to their clock in 32 bits.
    static constexpr std::uint32_t kLongestLeaseAskedSeconds = 604800;

    CGatewayPortSession(CSessionEvents& events, CMappingLedger& ledger);
    ~CGatewayPortSession() override;

    // The gateway the commands that follow go to.
    void SetLead(const GatewayLead& lead) { m_lead = lead; }

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    void Map(const MappingRequest& request) override;
    void Unmap(unsigned nPort, bool bTcp) override;
    // Unmap at the lead's gateway without its having answered a probe: for a mapping this
    // PC made and remembers.
    void UnmapKnown(unsigned nPort, bool bTcp);
    void List() override;
    // The mappings the last listing found in the state file for this gateway.
    const std::vector<PcpMappingRecord>& GetListedMappings() const { return m_listed; }
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;

private:
    void Log(const CString& text) { m_report.Log(text); }
    void StartLog(const CString& text) { m_report.StartLog(text); }
    void AnnounceGateway();
    void UnmapAtLead(unsigned nPort, bool bTcp);
    // A renewal or release goes to the gateway that granted the mapping, with its nonce.
    void StartAtGrantingGateway(const MappingRequest& request, const GrantedMapping& granted);
    void LogMapped(const GrantedMapping& granted);
    void LogLease(std::uint32_t nGranted);
    CString GatewayText() const;
    bool IsPcp() const { return m_lead.nProtocol == MappingProtocol::Pcp; }
    bool IsIpv6() const { return m_lead.IsIpv6(); }
    bool IsRemoval() const { return m_nMode == CommandMode::Unmap || m_nMode == CommandMode::Release; }
    // The client and suggested external addresses of a PCP request for this PC's address.
    void SetPcpAddresses(const CString& clientAddress);
    void SendRequest(CommandMode nMode, std::uint32_t nLifetime);
    void OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender) override;
    void OnPcpReply(const PcpReply& reply);
    void OnNatPmpReply(const NatPmpMapReply& reply);
    // externalAddress: empty when not given.
    void OnMapped(std::uint16_t nExternalPort, std::uint32_t nLifetime, std::uint32_t nEpoch,
                  const CString& externalAddress);
    // PCP's CANNOT_PROVIDE_EXTERNAL to a map.
    void OnPortHeld();
    void OnDeleted();
    void OnRefused(const CString& errorLine);
    void EndCommand(bool bSucceeded);
    // The state file's durable write takes about as long as the gateway's answer, so a map's
    // record is written, and an unmap's removed, once the request is out; the answer then
    // confirms it, or what the file held before is put back.
    // The record of this command's mapping, kept nLifetime seconds from now.
    PcpMappingRecord RecordOf(std::uint16_t nExternalPort, std::uint32_t nLifetime) const;
    void WriteAhead(const std::optional<PcpMappingRecord>& previous, const std::optional<PcpMappingRecord>& written);
    // True when the record written ahead is record, within a few seconds of its expiry.
    bool ConfirmAhead(const std::optional<PcpMappingRecord>& record);
    void RestoreAhead();

    CSessionReport m_report;
    CMappingLedger& m_ledger;
    std::vector<PcpMappingRecord> m_listed;
    RouterReach m_reach;
    GatewayLead m_lead;
    MappingRequest m_request;
    // The mapping a renewal is for: its epoch tells whether the gateway lost it.
    GrantedMapping m_renewed;
    // Map, Unmap, Renew or Release while a request waits for its answer; None otherwise.
    CommandMode m_nMode = CommandMode::None;
    PcpMapRequest m_pcpRequest;
    // The record written ahead of the answer (nothing: removed ahead), and what it replaced.
    struct LedgerAhead {
        std::optional<PcpMappingRecord> previous;
        std::optional<PcpMappingRecord> written;
    };
    std::optional<LedgerAhead> m_ahead;
    NatPmpMapRequest m_natPmpRequest;
    std::vector<std::uint8_t> m_datagram;
    CDatagramSocket m_socket{*this};
    CRetransmitter m_repeats{[this] { m_socket.SendTo(m_datagram, m_lead.gatewayAddress); }};
};
