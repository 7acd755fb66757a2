// CGatewayPortSession carries a command out over PCP (RFC 6887) or NAT-PMP (RFC 6886),
// with the gateway the probe heard: one MAP request (a delete is one with lifetime 0),
// repeated until answered, on a socket of its own.
#pragma once

#include "control/command_facts.h"
#include "control/port_mapping_session.h"
#include "platform/one_shot_timer.h"
#include "platform/socket.h"
#include "platform/string.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"

#include <cstdint>

class CMappingLedger;
#include <vector>

// The gateway a command goes on with, as the probe found it.
struct GatewayLead {
    MappingProtocol nProtocol = MappingProtocol::Pcp;
    std::uint32_t nGateway = 0;         // network order
    std::uint32_t nClientAddress = 0;   // network order
    std::uint32_t nEpoch = 0;
    std::uint32_t nExternalAddress = 0; // host order; 0 when not known
    // A PCP gateway over IPv6 (nGateway stays 0), for a map of this PC's IPv6 address
    // strClientV6: as GatewayFacts holds them.
    CString strGatewayV6;
    CString strClientV6;

    // The gateway as the probe heard it: PCP when it answered so, else NAT-PMP.
    static GatewayLead From(const GatewayFacts& facts);
    // A PCP gateway over IPv6 that made a mapping this PC remembers, unheard by any probe.
    static GatewayLead KnownPcpV6(const CString& gateway, const CString& client);
};

class CGatewayPortSession : public CPortMappingSession {
public:
    // These protocols have no mapping without end: a "permanent" map asks for a week,
    // the longest lease a map may ask for, and the gateway cuts it to what it grants
    // (RFC 6887 section 15). A week rather than 0xFFFFFFFF: some gateways add the
    // lifetime to their clock in 32 bits.
    static constexpr std::uint32_t kLongestLeaseAskedSeconds = 604800;

    CGatewayPortSession(CSessionHost& host, CMappingLedger& ledger);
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
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;

private:
    // Closed rather than destroyed when done: its own receive handler may be the one
    // that ends the exchange.
    class CGatewaySocket : public CAsyncSocket {
    public:
        explicit CGatewaySocket(CGatewayPortSession& owner) : m_owner(owner) {}

    private:
        void OnReceive(int) override { m_owner.OnDatagram(); }

        CGatewayPortSession& m_owner;
    };
    enum class Step { None, Map, Renew, Delete };

    void Log(const CString& text) { m_host.Log(text); }
    void StartLog(const CString& text) { m_host.StartLog(text); }
    void AnnounceGateway();
    void UnmapAtLead(unsigned nPort, bool bTcp);
    // A renewal or release goes to the gateway that granted the mapping, with its nonce.
    void StartAtGrantingGateway(const MappingRequest& request, const GrantedMapping& granted);
    void LogMapped(const GrantedMapping& granted);
    void LogLease(std::uint32_t nGranted);
    CString GatewayText() const;
    bool IsPcp() const { return m_lead.nProtocol == MappingProtocol::Pcp; }
    bool IsIpv6() const { return !m_lead.strGatewayV6.IsEmpty(); }
    // The client and suggested external addresses of a PCP request for this PC's address.
    void SetPcpAddresses(const CString& clientAddress);
    void SendRequest(Step step, std::uint32_t nLifetime);
    void Transmit();
    void OnRepeat();
    void OnDatagram();
    void OnPcpReply(const PcpReply& reply);
    void OnNatPmpReply(const NatPmpMapReply& reply);
    // externalAddress: empty when not given.
    void OnMapped(std::uint16_t nExternalPort, std::uint32_t nLifetime, std::uint32_t nEpoch,
                  const CString& externalAddress);
    void OnDeleted();
    void OnRefused(const CString& errorLine);
    void EndCommand(bool bSucceeded);

    CSessionHost& m_host;
    CMappingLedger& m_ledger;
    RouterReach m_reach;
    GatewayLead m_lead;
    MappingRequest m_request;
    // The mapping a renewal is for: its epoch tells whether the gateway lost it.
    GrantedMapping m_renewed;
    Step m_step = Step::None;
    PcpMapRequest m_pcpRequest;
    NatPmpMapRequest m_natPmpRequest;
    std::vector<std::uint8_t> m_datagram;
    CGatewaySocket m_socket{*this};
    int m_nRepeatMs = 0;
    COneShotTimer m_repeat{[this] { OnRepeat(); }};
};
