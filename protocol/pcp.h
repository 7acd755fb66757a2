// PCP version 2 (RFC 6887), bytes only: the ANNOUNCE and MAP requests a client sends to
// UDP port 5351 of its gateway, and the readers of their replies.
#pragma once

#include "platform/string.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

constexpr std::uint16_t kPcpServerPort = 5351;
// Where PCP (RFC 6887 section 14.1.3) and NAT-PMP (RFC 6886 section 3.2.1) gateways
// announce a restart or a new address.
inline constexpr char kAnnounceGroup[] = "224.0.0.1";
constexpr std::uint16_t kAnnouncePort = 5350;
// The result code of a gateway that will not give the external port suggested.
constexpr int kPcpCannotProvideExternal = 11;

// An address as PCP carries it: 16 bytes, an IPv4 address in its IPv4-mapped form
// ::ffff:a.b.c.d.
using PcpAddress = std::array<std::uint8_t, 16>;
// What ties a MAP reply, a renewal and a delete to the mapping a MAP request made.
using PcpNonce = std::array<std::uint8_t, 12>;

PcpAddress Ipv4MappedAddress(std::uint32_t nAddress); // nAddress in host order
bool IsIpv4Mapped(const PcpAddress& address);
std::uint32_t MappedIpv4(const PcpAddress& address); // host order; only for a mapped address
// The suggested external address that asks for none in particular: ::ffff:0.0.0.0 for an
// IPv4 mapping, :: for an IPv6 one.
PcpAddress NoPreferredAddress(bool bIpv4);

// 96 random bits for a new mapping.
PcpNonce MakePcpNonce();

struct PcpMapRequest {
    PcpNonce nonce{};
    bool bTcp = true;
    std::uint16_t nInternalPort = 0;
    std::uint16_t nSuggestedExternalPort = 0;
    PcpAddress suggestedExternalAddress{};
    std::uint32_t nLifetime = 0; // seconds; 0 deletes the mapping
    PcpAddress clientAddress{};  // this PC's address the mapping is for
};

// Opcode 0, requested lifetime 0: the 24-byte header alone.
std::vector<std::uint8_t> BuildPcpAnnounceRequest(const PcpAddress& clientAddress);
// Opcode 1: the header and the 36 bytes of the MAP opcode, 60 bytes.
std::vector<std::uint8_t> BuildPcpMapRequest(const PcpMapRequest& request);

enum class PcpReplyKind {
    Ignored,    // no answer to this request: drop it and keep waiting
    Answer,     // this request's answer, a success or a result code
    NatPmpOnly, // a NAT-PMP gateway refused version 2: ask it in NAT-PMP instead
};

struct PcpReply {
    PcpReplyKind kind = PcpReplyKind::Ignored;
    std::uint8_t nVersion = 0; // 2; another when the gateway refuses ours (UNSUPP_VERSION)
    std::uint8_t nOpcode = 0;  // without the R bit
    std::uint8_t nResult = 0;  // 0: success, see FormatPcpError
    std::uint32_t nLifetime = 0;
    std::uint32_t nEpoch = 0;
    // MAP only. A gateway that could not read the request answers with the header alone.
    bool bHasMapData = false;
    PcpNonce nonce{};
    std::uint8_t nProtocol = 0; // 6 TCP, 17 UDP
    std::uint16_t nInternalPort = 0;
    std::uint16_t nExternalPort = 0;
    PcpAddress externalAddress{};
};

// The reply to an ANNOUNCE request.
PcpReply ReadPcpAnnounceReply(std::span<const std::uint8_t> reply);
// The reply to this MAP request: one that names another nonce, protocol or internal port
// answers something else and is ignored.
PcpReply ReadPcpMapReply(std::span<const std::uint8_t> reply, const PcpMapRequest& request);

// RFC 6887 section 8.5 (and RFC 6886 section 3.6 likewise): whether the gateway's epoch in
// an answer shows that it lost its mappings since an earlier answer. Server times are the
// gateway's epoch seconds, client times this PC's own seconds when each answer arrived. A
// step back of up to one second is tolerated, as is drift of a sixteenth plus two seconds.
bool EpochShowsLostState(std::uint32_t nPrevServer, std::int64_t nPrevClient, std::uint32_t nCurrServer,
                         std::int64_t nCurrClient);

// "PCP Error N (NAME): plain words." for the codes 0 to 13, "PCP Error N." otherwise.
CString FormatPcpError(unsigned nResult);
