// CGatewayPortSession carries a command out over PCP (RFC 6887) or NAT-PMP (RFC 6886),
// with the gateway the probe heard: the shell of CGatewayFlow, which decides every step.
// It owns what touches the system (the socket, the repeats' timer, the state file and the
// clocks), feeds the flow each event and performs the actions that come back, in order.
#pragma once

#include "control/gateway_flow.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "net/datagram_socket.h"
#include "net/retransmitter.h"
#include "platform/socket_address.h"

#include <cstdint>
#include <span>
#include <vector>

class CMappingLedger;

class CGatewayPortSession : public CPortMappingSession, private CDatagramListener {
public:
    static constexpr std::uint32_t kLongestLeaseAskedSeconds = CGatewayFlow::kLongestLeaseAskedSeconds;

    CGatewayPortSession(CSessionEvents& events, CMappingLedger& ledger);
    ~CGatewayPortSession() override;

    // The gateway the commands that follow go to.
    void SetLead(const GatewayLead& lead) { m_flow.SetLead(lead); }

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    void SetUnmapCommand(const CString& command) { m_flow.SetUnmapCommand(command); }
    void Map(const MappingRequest& request) override;
    void Unmap(const MappingRequest& request) override;
    // Unmap at the lead's gateway without its having answered a probe: for a mapping this
    // PC made and remembers.
    void UnmapKnown(unsigned nPort, bool bTcp);
    void List() override;
    // The mappings the last listing found in the state file for this gateway.
    const std::vector<PcpMappingRecord>& GetListedMappings() const { return m_flow.Listed(); }
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;

private:
    // An ask among the actions is answered at once, and what its answer brings is
    // performed before the rest.
    void Perform(const GatewayActions& actions);
    void OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender) override;

    CSessionReport m_report;
    CMappingLedger& m_ledger;
    RouterReach m_reach;
    CGatewayFlow m_flow;
    // What the repeats send, and where.
    std::vector<std::uint8_t> m_datagram;
    CSocketAddress m_destination;
    CDatagramSocket m_socket{*this};
    CRetransmitter m_repeats{[this] { m_socket.SendTo(m_datagram, m_destination); }};
};
