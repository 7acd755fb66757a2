#include "protocol/natpmp.h"

#include "protocol/result_lines.h"
#include "protocol/wire_bytes.h"

namespace {

constexpr std::uint8_t kVersion = 0;
constexpr std::uint8_t kOpcodeExternalAddress = 0;
constexpr std::uint8_t kOpcodeMapUdp = 1;
constexpr std::uint8_t kOpcodeMapTcp = 2;
constexpr std::uint8_t kReplyBit = 128;
constexpr std::size_t kExternalAddressReplySize = 12;
constexpr std::size_t kMapReplySize = 16;
// Version, opcode, result and epoch: all a gateway sends when it refuses the version.
constexpr std::size_t kRefusalSize = 8;
constexpr std::uint16_t kUnsupportedVersion = 1;

constexpr ResultWords kResults[] = {
    {0, "Success", "The gateway did what was asked."},
    {1, "Unsupported Version", "The gateway does not speak this version of NAT-PMP."},
    {2, "Not Authorized/Refused",
     "The gateway refuses: it can forward ports, but its owner has turned this off."},
    {3, "Network Failure",
     "The gateway has no working connection of its own yet (no external address); try again later."},
    {4, "Out of resources",
     "The gateway cannot make more mappings now; remove mappings that are no longer needed and try again."},
    {5, "Unsupported opcode", "The gateway does not offer this request."},
};

// Whether the datagram can be read as a reply to opcode nOpcode with nFullSize bytes:
// the common part fits and names the version and the opcode.
bool IsReplyTo(std::span<const std::uint8_t> reply, std::uint8_t nOpcode, std::size_t nFullSize)
{
    if (reply.size() < kRefusalSize || reply[0] != kVersion || reply[1] != (kReplyBit | nOpcode))
        return false;
    return reply.size() >= nFullSize || ReadU16(reply, 2) == kUnsupportedVersion;
}

std::uint8_t MapOpcode(bool bTcp)
{
    return bTcp ? kOpcodeMapTcp : kOpcodeMapUdp;
}

} // namespace

std::vector<std::uint8_t> BuildNatPmpExternalAddressRequest()
{
    return {kVersion, kOpcodeExternalAddress};
}

std::vector<std::uint8_t> BuildNatPmpMapRequest(const NatPmpMapRequest& request)
{
    std::vector<std::uint8_t> bytes{kVersion, MapOpcode(request.bTcp)};
    AppendU16(bytes, 0); // reserved
    AppendU16(bytes, request.nInternalPort);
    AppendU16(bytes, request.nLifetime == 0 ? 0 : request.nSuggestedExternalPort);
    AppendU32(bytes, request.nLifetime);
    return bytes;
}

std::optional<NatPmpExternalAddressReply> ReadNatPmpExternalAddressReply(std::span<const std::uint8_t> reply)
{
    if (!IsReplyTo(reply, kOpcodeExternalAddress, kExternalAddressReplySize))
        return std::nullopt;
    NatPmpExternalAddressReply read;
    read.nVersion = reply[0];
    read.nOpcode = reply[1];
    read.nResult = ReadU16(reply, 2);
    read.nEpoch = ReadU32(reply, 4);
    if (reply.size() >= kExternalAddressReplySize)
        read.nExternalAddress = ReadU32(reply, 8);
    return read;
}

std::optional<NatPmpMapReply> ReadNatPmpMapReply(std::span<const std::uint8_t> reply, const NatPmpMapRequest& request)
{
    if (!IsReplyTo(reply, MapOpcode(request.bTcp), kMapReplySize))
        return std::nullopt;
    NatPmpMapReply read;
    read.nVersion = reply[0];
    read.nOpcode = reply[1];
    read.nResult = ReadU16(reply, 2);
    read.nEpoch = ReadU32(reply, 4);
    if (reply.size() >= kMapReplySize) {
        read.nInternalPort = ReadU16(reply, 8);
        // RFC 6886 section 3.5: even a failed map names its internal port, so the client
        // can tell which of its requests failed.
        if (read.nInternalPort != request.nInternalPort)
            return std::nullopt;
        read.nExternalPort = ReadU16(reply, 10);
        read.nLifetime = ReadU32(reply, 12);
    }
    return read;
}

CString FormatNatPmpError(unsigned nResult)
{
    return FormatResultLine("NAT-PMP", kResults, nResult);
}
