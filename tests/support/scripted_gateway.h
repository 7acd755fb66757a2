// A gateway's PCP and NAT-PMP side for tests inside the private network: it listens on
// UDP port 5351 of its loopback address and answers each request as its script says,
// from its own address or, to play an impostor, from another one (under Wine, which binds
// only the addresses of its interfaces, from another port of its own address).
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct GatewayReply {
    Bytes bytes;
    bool bFromOtherHost = false;
};

// The replies to one request, in the order they go out; none to stay silent.
using GatewayScript = std::function<std::vector<GatewayReply>(const Bytes& request)>;

class CScriptedGateway {
public:
    // pszOtherHost: where the impostor's replies come from (port 5351 there as well);
    // nullptr: another port of pszAddress, for ::1, the only IPv6 loopback address.
    explicit CScriptedGateway(const char* pszAddress = "127.0.0.1", const char* pszOtherHost = "127.0.0.3");
    ~CScriptedGateway();
    CScriptedGateway(const CScriptedGateway&) = delete;
    CScriptedGateway& operator=(const CScriptedGateway&) = delete;

    void SetScript(GatewayScript script) { m_script = std::move(script); }
    // Every request heard, in order.
    const std::vector<Bytes>& GetRequests() const { return m_requests; }
    // The requests of one kind: PCP MAP (version 2, opcode 1) or NAT-PMP map (version 0, opcode 1 or 2).
    std::vector<Bytes> PcpMapRequests() const;
    std::vector<Bytes> NatPmpMapRequests() const;
    // Where an announcement comes from: the gateway's own port 5351, the other host's, or
    // another port of the gateway's own address.
    enum class From { Gateway, OtherHost, OtherPort };
    // Sends an announcement unasked to 224.0.0.1:5350 on loopback, as a gateway does after a
    // restart.
    void Announce(const Bytes& datagram, From from = From::Gateway);

private:
    class CSocket_;

    void OnRequest();

    std::unique_ptr<CSocket_> m_pSocket;
    std::unique_ptr<CAsyncSocket> m_pOtherSocket;
    std::unique_ptr<CAsyncSocket> m_pOtherPortSocket;
    GatewayScript m_script;
    std::vector<Bytes> m_requests;
};

// Replies built from the request they answer, as RFC 6887 and RFC 6886 lay them out.
bool IsPcpAnnounce(const Bytes& request);
bool IsPcpMap(const Bytes& request);
bool IsNatPmpExternalAddress(const Bytes& request);
bool IsNatPmpMap(const Bytes& request);
// The PCP reply to a request (ANNOUNCE or MAP): its opcode data echoed, external port and
// address (host order) set for a MAP.
Bytes PcpReplyTo(const Bytes& request, std::uint8_t nResult, std::uint32_t nLifetime, std::uint32_t nEpoch,
                 std::uint16_t nExternalPort = 0, std::uint32_t nExternalAddress = 0);
// A NAT-PMP gateway's 8-byte refusal of any other version: version 0, UNSUPP_VERSION.
Bytes NatPmpRefusalOf(const Bytes& request, std::uint32_t nEpoch);
Bytes NatPmpExternalAddressAnswer(std::uint16_t nResult, std::uint32_t nEpoch, std::uint32_t nExternalAddress);
Bytes NatPmpMapReplyTo(const Bytes& request, std::uint16_t nResult, std::uint32_t nEpoch, std::uint16_t nExternalPort,
                       std::uint32_t nLifetime);

// Big-endian fields of a request, for the checks of what was sent.
std::uint32_t U32At(const Bytes& bytes, std::size_t nAt);
std::uint16_t U16At(const Bytes& bytes, std::size_t nAt);
