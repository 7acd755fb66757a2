// NAT-PMP (RFC 6886), bytes only: the external-address and map requests a client sends to
// UDP port 5351 of its gateway, and the readers of their replies.
#pragma once

#include "platform/string.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

constexpr std::uint16_t kNatPmpServerPort = 5351;

struct NatPmpMapRequest {
    bool bTcp = true;
    std::uint16_t nInternalPort = 0;
    std::uint16_t nSuggestedExternalPort = 0;
    std::uint32_t nLifetime = 0; // seconds; 0 deletes the mapping
};

// Version 0, opcode 0: two bytes.
std::vector<std::uint8_t> BuildNatPmpExternalAddressRequest();

// Version 0, opcode 1 (UDP) or 2 (TCP): twelve bytes. A delete (lifetime 0) carries
// external port 0 whatever was suggested, as RFC 6886 section 3.4 requires.
std::vector<std::uint8_t> BuildNatPmpMapRequest(const NatPmpMapRequest& request);

struct NatPmpExternalAddressReply {
    std::uint8_t nVersion = 0;
    std::uint8_t nOpcode = 0;  // 128
    std::uint16_t nResult = 0; // 0: success, see FormatNatPmpError
    std::uint32_t nEpoch = 0;  // seconds since the gateway's mapping table started
    std::uint32_t nExternalAddress = 0; // host order; 0 in a short refusal
};

struct NatPmpMapReply {
    std::uint8_t nVersion = 0;
    std::uint8_t nOpcode = 0; // 128 + the request's opcode
    std::uint16_t nResult = 0;
    std::uint32_t nEpoch = 0;
    std::uint16_t nInternalPort = 0; // the request's; 0 in a short refusal
    std::uint16_t nExternalPort = 0; // the port the gateway mapped; 0 in a short refusal
    std::uint32_t nLifetime = 0;     // seconds the gateway granted
};

// The reply to the external-address request, or nothing when the datagram is not one:
// shorter than its 12 bytes, another version, or another opcode. The one exception is
// the 8-byte "Unsupported Version" refusal RFC 6886 section 3.5 defines.
std::optional<NatPmpExternalAddressReply> ReadNatPmpExternalAddressReply(std::span<const std::uint8_t> reply);

// The reply to this map request, or nothing: shorter than its 16 bytes (but for the
// 8-byte "Unsupported Version"), another version or opcode, or another internal port,
// which answers some other request of ours.
std::optional<NatPmpMapReply> ReadNatPmpMapReply(std::span<const std::uint8_t> reply,
                                                 const NatPmpMapRequest& request);

// "NAT-PMP Error N (NAME): plain words." for the codes 0 to 5, "NAT-PMP Error N." otherwise.
CString FormatNatPmpError(unsigned nResult);
