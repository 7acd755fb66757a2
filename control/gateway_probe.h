// CGatewayProbe asks each default gateway, beside the UPnP search, whether it speaks PCP
// or NAT-PMP: a PCP ANNOUNCE and a NAT-PMP external-address request to UDP port 5351,
// repeated until each is answered or the probe is stopped.
#pragma once

#include "control/command_facts.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/socket.h"
#include "platform/string.h"

#include <cstdint>
#include <vector>

class CGatewayProbeListener {
public:
    virtual void OnGatewayAnswered(const GatewayFacts& facts) = 0;

protected:
    ~CGatewayProbeListener() = default;
};

class CGatewayProbe {
public:
    // RFC 6886 section 3.1: the first repeat after 250 ms, each later one twice as late.
    static constexpr int kNatPmpFirstRepeatMs = 250;
    // RFC 6887 section 8.1.1: IRT 3 s, doubling up to MRT 1024 s.
    static constexpr int kPcpFirstRepeatMs = 3000;
    static constexpr int kPcpLongestRepeatMs = 1024000;

    explicit CGatewayProbe(CGatewayProbeListener& listener);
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

    const std::vector<GatewayFacts>& GetFacts() const { return m_facts; }
    // The gateway that should lead: the first that speaks PCP, else the first that
    // speaks NAT-PMP; nullptr while none answered.
    const GatewayFacts* Leader() const;

private:
    // Closed rather than destroyed when done: its own receive handler may be the one
    // that ends the exchange.
    class CProbeSocket : public CAsyncSocket {
    public:
        explicit CProbeSocket(CGatewayProbe& owner) : m_owner(owner) {}

    private:
        void OnReceive(int) override { m_owner.OnDatagram(); }

        CGatewayProbe& m_owner;
    };

    void OnDatagram();
    void StartRepeats();
    void SendPcp();
    void SendNatPmp();
    void OnPcpRepeat();
    void OnNatPmpRepeat();

    CGatewayProbeListener& m_listener;
    CProbeSocket m_socket{*this};
    std::vector<GatewayFacts> m_facts;
    int m_nPcpRepeatMs = 0;
    int m_nNatPmpRepeatMs = 0;
    COneShotTimer m_pcpRepeat{[this] { OnPcpRepeat(); }};
    COneShotTimer m_natPmpRepeat{[this] { OnNatPmpRepeat(); }};
};
