// CGatewayProbe asks each default gateway, beside the UPnP search, whether it speaks PCP
// or NAT-PMP: a PCP ANNOUNCE and a NAT-PMP external-address request to UDP port 5351,
// repeated until each is answered or the probe is stopped.
#pragma once

#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/socket.h"
#include "platform/string.h"

#include <cstdint>
#include <vector>

// What one gateway told the probe so far.
struct GatewayFacts {
    std::uint32_t nGateway = 0;       // network order
    std::uint32_t nClientAddress = 0; // this PC's address on the gateway's network, network order
    bool bPcp = false;
    std::uint32_t nPcpEpoch = 0;
    // A PCP refusal that names version 0: the gateway speaks NAT-PMP only.
    bool bPcpRefused = false;
    bool bNatPmp = false;
    std::uint32_t nNatPmpEpoch = 0;
    std::uint32_t nExternalAddress = 0; // host order, from the NAT-PMP answer; 0 when not given
    // An IPv6 gateway, asked for a map of one of this PC's IPv6 addresses (nGateway stays
    // 0): its address as a datagram from it names the sender ("fe80::1%2"), and the
    // address of this PC the map is for.
    CString strGatewayV6;
    CString strClientV6;

    bool IsIpv6() const { return !strGatewayV6.IsEmpty(); }

    bool SpeaksNatPmp() const { return bNatPmp || bPcpRefused; }
    bool Answered() const { return bPcp || SpeaksNatPmp(); }
};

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
    bool IsRunning() const;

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
