// CProbeAnswers: the PCP and NAT-PMP probe of the default gateways, as one flow without a
// socket, a timer or a read of the system. The start (this PC's IPv4 networks and their
// gateways, or one IPv6 address with the IPv6 gateways as read, and the gateways' port),
// each repeat of either protocol, and each datagram with its sender go in; the actions
// that follow come out in the order the probe performs them. What each gateway answered
// is kept as its GatewayFacts, and the gateway that should lead is read from them.
#pragma once

#include "control/command_facts.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "platform/string.h"

#include <cstdint>
#include <span>
#include <vector>

struct ProbeAction {
    enum class Kind {
        // The socket, bound to address (the any address: the system's choice). When it
        // does not open, the probe goes no further and the rest of its batch is dropped.
        OpenSocket,
        StartPcpRepeats,    // each repeat sends OnPcpRepeat's datagrams, the first at once
        StartNatPmpRepeats, // each repeat sends OnNatPmpRepeat's datagrams, the first at once
        Send,               // datagram to address
        Answered,           // a gateway answered: its facts changed
    };
    Kind nKind = Kind::Send;
    CSocketAddress address;
    std::vector<std::uint8_t> datagram;
};

using ProbeActions = std::vector<ProbeAction>;

class CProbeAnswers {
public:
    // The IPv4 default gateways at nGatewayPort, each asked from this PC's address on its
    // network (the first network's when none holds it). Nothing when there is no gateway.
    ProbeActions Start(const SearchNetworks& networks, unsigned nGatewayPort);
    // The IPv6 default gateways on interface nInterface (any when 0) at nGatewayPort, asked
    // over PCP alone from clientAddress: NAT-PMP has no IPv6, and a PCP server maps only for
    // the address that asks. Nothing when clientAddress is no IPv6 address or no gateway is
    // there.
    ProbeActions StartV6(const CString& clientAddress, const std::vector<GatewayV6>& gateways, unsigned nInterface,
                         unsigned nGatewayPort);

    // A repeat asks again only the gateways that have not answered its protocol.
    ProbeActions OnPcpRepeat() const;
    ProbeActions OnNatPmpRepeat() const;
    // Answered when the datagram is an answer from one of the gateways asked.
    ProbeActions OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender);

    const std::vector<GatewayFacts>& Facts() const { return m_facts; }
    // The first gateway that speaks PCP, else the first that speaks NAT-PMP over IPv4;
    // nullptr while none answered so.
    const GatewayFacts* Leader() const;

private:
    // localAddress: the any address over IPv4; over IPv6 the address the map is for.
    ProbeActions AskFrom(const CSocketAddress& localAddress) const;

    std::vector<GatewayFacts> m_facts;
};
