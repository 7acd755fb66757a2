#include "protocol/pcp.h"

#include "protocol/result_lines.h"
#include "protocol/wire_bytes.h"

#include <algorithm>
#include <random>

namespace {

constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kOpcodeAnnounce = 0;
constexpr std::uint8_t kOpcodeMap = 1;
constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kUnsupportedVersion = 1;

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kMapSize = kHeaderSize + 36;
constexpr std::size_t kLargestMessage = 1100;
// RFC 6886 section 3.5: the version refusal of a NAT-PMP gateway, version 0 and a 16-bit
// result code 1, then its epoch.
constexpr std::size_t kNatPmpRefusalSize = 8;

// Where the MAP opcode's fields sit in a request and a reply alike.
constexpr std::size_t kNonceAt = kHeaderSize;
constexpr std::size_t kProtocolAt = kNonceAt + 12;
constexpr std::size_t kInternalPortAt = kProtocolAt + 4;
constexpr std::size_t kExternalPortAt = kInternalPortAt + 2;
constexpr std::size_t kExternalAddressAt = kExternalPortAt + 2;

constexpr ResultWords kResults[] = {
    {0, "SUCCESS", "The gateway did what was asked."},
    {1, "UNSUPP_VERSION", "The gateway does not speak this version of PCP."},
    {2, "NOT_AUTHORIZED", "The gateway does not allow this: its settings forbid port forwarding for this computer."},
    {3, "MALFORMED_REQUEST", "The gateway could not read the request."},
    {4, "UNSUPP_OPCODE", "The gateway does not offer this request."},
    {5, "UNSUPP_OPTION", "The gateway does not know an option the request carried."},
    {6, "MALFORMED_OPTION", "The gateway could not read an option the request carried."},
    {7, "NETWORK_FAILURE",
     "The gateway has no working connection of its own yet (no external address); try again later."},
    {8, "NO_RESOURCES", "The gateway cannot make more mappings now; try again later."},
    {9, "UNSUPP_PROTOCOL", "The gateway cannot forward this protocol."},
    {10, "USER_EX_QUOTA",
     "This computer has as many mappings as the gateway allows it; remove mappings that are no longer needed and try "
     "again."},
    {11, "CANNOT_PROVIDE_EXTERNAL", "The gateway cannot give the external port or address asked for; try another port."},
    {12, "ADDRESS_MISMATCH",
     "The request reached the gateway from another address than the one it names: another NAT lies between this "
     "computer and the gateway."},
    {13, "EXCESSIVE_REMOTE_PEERS", "The gateway allows no more remote peers for this mapping."},
};

void AppendAddress(std::vector<std::uint8_t>& bytes, const PcpAddress& address)
{
    bytes.insert(bytes.end(), address.begin(), address.end());
}

std::vector<std::uint8_t> BuildHeader(std::uint8_t nOpcode, std::uint32_t nLifetime, const PcpAddress& clientAddress)
{
    std::vector<std::uint8_t> bytes{kVersion, nOpcode};
    AppendU16(bytes, 0); // reserved
    AppendU32(bytes, nLifetime);
    AppendAddress(bytes, clientAddress);
    return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> ReadArray(std::span<const std::uint8_t> reply, std::size_t nAt)
{
    std::array<std::uint8_t, N> value{};
    std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(nAt), N, value.begin());
    return value;
}

bool IsNatPmpRefusal(std::span<const std::uint8_t> reply, std::uint8_t nOpcode)
{
    return reply.size() >= kNatPmpRefusalSize && reply[0] == 0 && reply[1] == (kReplyBit | nOpcode) &&
           ReadU16(reply, 2) == kUnsupportedVersion;
}

// The common header, after the checks every reply must pass (RFC 6887 section 8.3).
PcpReply ReadHeader(std::span<const std::uint8_t> reply, std::uint8_t nOpcode)
{
    PcpReply read;
    if (IsNatPmpRefusal(reply, nOpcode)) {
        read.kind = PcpReplyKind::NatPmpOnly;
        return read;
    }
    if (reply.size() < kHeaderSize || reply.size() > kLargestMessage || reply.size() % 4 != 0)
        return read;
    // A gateway that refuses our version names the one it speaks; what follows its header
    // is laid out by that version.
    if (reply[1] != (kReplyBit | nOpcode) || (reply[0] != kVersion && reply[3] != kUnsupportedVersion))
        return read;
    read.kind = PcpReplyKind::Answer;
    read.nVersion = reply[0];
    read.nOpcode = nOpcode;
    read.nResult = reply[3];
    read.nLifetime = ReadU32(reply, 4);
    read.nEpoch = ReadU32(reply, 8);
    return read;
}

std::uint8_t ProtocolNumber(bool bTcp)
{
    return bTcp ? kProtocolTcp : kProtocolUdp;
}

} // namespace

PcpAddress Ipv4MappedAddress(std::uint32_t nAddress)
{
    PcpAddress address{};
    address[10] = 0xFF;
    address[11] = 0xFF;
    for (std::size_t i = 0; i < 4; ++i)
        address[12 + i] = static_cast<std::uint8_t>(nAddress >> (24 - 8 * i));
    return address;
}

bool IsIpv4Mapped(const PcpAddress& address)
{
    return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t by) { return by == 0; }) &&
           address[10] == 0xFF && address[11] == 0xFF;
}

std::uint32_t MappedIpv4(const PcpAddress& address)
{
    return ReadU32(address, 12);
}

PcpAddress NoPreferredAddress(bool bIpv4)
{
    return bIpv4 ? Ipv4MappedAddress(0) : PcpAddress{};
}

PcpNonce MakePcpNonce()
{
    std::random_device random;
    PcpNonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); i += 4) {
        const std::uint32_t nBits = random();
        for (std::size_t j = 0; j < 4; ++j)
            nonce[i + j] = static_cast<std::uint8_t>(nBits >> (8 * j));
    }
    return nonce;
}

std::vector<std::uint8_t> BuildPcpAnnounceRequest(const PcpAddress& clientAddress)
{
    return BuildHeader(kOpcodeAnnounce, 0, clientAddress);
}

std::vector<std::uint8_t> BuildPcpMapRequest(const PcpMapRequest& request)
{
    std::vector<std::uint8_t> bytes = BuildHeader(kOpcodeMap, request.nLifetime, request.clientAddress);
    bytes.insert(bytes.end(), request.nonce.begin(), request.nonce.end());
    bytes.push_back(ProtocolNumber(request.bTcp));
    bytes.insert(bytes.end(), 3, 0); // reserved
    AppendU16(bytes, request.nInternalPort);
    AppendU16(bytes, request.nSuggestedExternalPort);
    AppendAddress(bytes, request.suggestedExternalAddress);
    return bytes;
}

PcpReply ReadPcpAnnounceReply(std::span<const std::uint8_t> reply)
{
    return ReadHeader(reply, kOpcodeAnnounce);
}

PcpReply ReadPcpMapReply(std::span<const std::uint8_t> reply, const PcpMapRequest& request)
{
    PcpReply read = ReadHeader(reply, kOpcodeMap);
    if (read.kind != PcpReplyKind::Answer || read.nVersion != kVersion)
        return read;
    if (reply.size() < kMapSize) {
        // Only a refusal may come without the mapping: the gateway could not read enough
        // of the request to copy it back.
        return read.nResult == kSuccess ? PcpReply{} : read;
    }
    read.nonce = ReadArray<12>(reply, kNonceAt);
    read.nProtocol = reply[kProtocolAt];
    read.nInternalPort = ReadU16(reply, kInternalPortAt);
    if (read.nonce != request.nonce || read.nProtocol != ProtocolNumber(request.bTcp) ||
        read.nInternalPort != request.nInternalPort)
        return PcpReply{};
    read.bHasMapData = true;
    read.nExternalPort = ReadU16(reply, kExternalPortAt);
    read.externalAddress = ReadArray<16>(reply, kExternalAddressAt);
    return read;
}

CString FormatPcpError(unsigned nResult)
{
    return FormatResultLine("PCP", kResults, nResult);
}

bool EpochShowsLostState(std::uint32_t nPrevServer, std::int64_t nPrevClient, std::uint32_t nCurrServer,
                         std::int64_t nCurrClient)
{
    const std::int64_t nServerDelta = static_cast<std::int64_t>(nCurrServer) - nPrevServer;
    if (nServerDelta < -1)
        return true;
    const std::int64_t nClientDelta = nCurrClient - nPrevClient;
    return nClientDelta + 2 < nServerDelta - nServerDelta / 16 || nServerDelta + 2 < nClientDelta - nClientDelta / 16;
}
