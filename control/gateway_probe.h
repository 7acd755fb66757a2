// CGatewayProbe asks each default gateway, beside the UPnP search, whether it speaks PCP
// or NAT-PMP: a PCP ANNOUNCE and a NAT-PMP external-address request to UDP port 5351,
// repeated until each is answered or the probe is stopped. Which gateways it asks, what
// each repeat sends and which answers count are CProbeAnswers' (control/probe_answers.*);
// the probe owns the socket and the repeats, and reads the system.
#pragma once

#include "control/command_facts.h"
#include "control/probe_answers.h"
#include "control/session_events.h"
#include "net/datagram_socket.h"
#include "net/retransmitter.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "platform/string.h"

#include <cstdint>
#include <span>
#include <vector>

class CGatewayProbe : private CDatagramListener {
public:
    // Each gateway's answer is told as an event of the probe's.
    explicit CGatewayProbe(CSessionEvents& events);
    ~CGatewayProbe();
    CGatewayProbe(const CGatewayProbe&) = delete;
    CGatewayProbe& operator=(const CGatewayProbe&) = delete;

    // False when there is no gateway to ask or no socket to ask with.
    bool Start(const SearchNetworks& networks);
    // The IPv6 default gateways on the interface of clientAddress (one of this PC's IPv6
    // addresses; any interface when nInterface is 0), asked over PCP alone from that
    // address: NAT-PMP has no IPv6, and a PCP server maps only for the address that asks.
    bool StartV6(const CString& clientAddress, unsigned nInterface);
    void Stop();

    const std::vector<GatewayFacts>& GetFacts() const { return m_answers.Facts(); }
    // The gateway that should lead: the first that speaks PCP, else the first that
    // speaks NAT-PMP; nullptr while none answered.
    const GatewayFacts* Leader() const { return m_answers.Leader(); }

private:
    void OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender) override;
    // False when the batch asked for a socket that did not open, or asked nothing.
    bool Perform(const ProbeActions& actions);

    CSessionReport m_report;
    CDatagramSocket m_socket{*this};
    CProbeAnswers m_answers;
    CRetransmitter m_pcpRepeats{[this] { Perform(m_answers.OnPcpRepeat()); }};
    CRetransmitter m_natPmpRepeats{[this] { Perform(m_answers.OnNatPmpRepeat()); }};
};
