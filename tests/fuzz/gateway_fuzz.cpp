// Arbitrary datagrams to the NAT-PMP and PCP readers against fixed requests, and arbitrary
// state files and values to the mapping store's text: no read past the bytes given, an
// accepted reply holds exactly the bytes it was read from, a reply for another nonce,
// protocol, port or opcode is never taken, and the store's text keeps every value.
#include "control/mapping_store.h"
#include "protocol/natpmp.h"
#include "protocol/pcp.h"
#include "tests/fuzz/scripted_network.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

using Bytes = std::vector<std::uint8_t>;

// All twelve bytes differ, so a nonce read from a shifted position cannot compare equal.
const PcpNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const PcpAddress kClient = Ipv4MappedAddress(0xC0A8010A);

// Network order, high byte first: 8499 is 0x2133 and becomes 0x21, 0x33. Bits above the sixteenth
// are dropped, which AppendU32 relies on only after its own shift and mask.
void AppendU16(Bytes& bytes, std::uint32_t nValue)
{
    bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    bytes.push_back(static_cast<std::uint8_t>(nValue));
}

void AppendU32(Bytes& bytes, std::uint32_t nValue)
{
    AppendU16(bytes, nValue >> 16);
    AppendU16(bytes, nValue & 0xFFFF);
}

// Reads two bytes without a bounds check, so callers test the size first, earlier in the same
// condition or in an enclosing branch.
std::uint16_t U16At(const Bytes& bytes, std::size_t nAt)
{
    return static_cast<std::uint16_t>((bytes[nAt] << 8) | bytes[nAt + 1]);
}

// The checks turn the fields a reader returned back into bytes and compare them here with the
// reply from nAt on. The reply may be longer than the rebuilt part, but never shorter.
bool SameBytes(const Bytes& rebuilt, const Bytes& reply, std::size_t nAt)
{
    return reply.size() >= nAt + rebuilt.size() && std::equal(rebuilt.begin(), rebuilt.end(), reply.begin() + nAt);
}

void CheckNatPmpExternalAddress(const Bytes& reply)
{
    const std::optional<NatPmpExternalAddressReply> read = ReadNatPmpExternalAddressReply(reply);
    const bool bCommon = reply.size() >= 8 && reply[0] == 0 && reply[1] == 128;
    // Twelve bytes make a whole answer. A shorter one of at least eight is taken only with result
    // 1, the unsupported version: 0, 128, 0, 1 and an epoch is read, while 0, 128, 0, 0 and an
    // epoch is not.
    FUZZ_CHECK(read.has_value() == (bCommon && (reply.size() >= 12 || U16At(reply, 2) == 1)));
    if (!read)
        return;
    Bytes rebuilt{read->nVersion, read->nOpcode};
    AppendU16(rebuilt, read->nResult);
    AppendU32(rebuilt, read->nEpoch);
    if (reply.size() >= 12)
        AppendU32(rebuilt, read->nExternalAddress);
    else
        FUZZ_CHECK(read->nExternalAddress == 0);
    FUZZ_CHECK(SameBytes(rebuilt, reply, 0));
}

void CheckNatPmpMap(const Bytes& reply, bool bTcp, std::size_t nFlip)
{
    const NatPmpMapRequest request{bTcp, 8499, 8499, 7200};
    const std::optional<NatPmpMapReply> read = ReadNatPmpMapReply(reply, request);
    // The reply opcode is 128 plus the request's, 1 for UDP and 2 for TCP.
    const bool bCommon = reply.size() >= 8 && reply[0] == 0 && reply[1] == (bTcp ? 130 : 129);
    // From sixteen bytes on, the internal port at byte 8 must be the one asked for, whatever the
    // result. Below that there is no port to compare, and only result 1 is accepted.
    const bool bExpected =
        bCommon && (reply.size() >= 16 ? U16At(reply, 8) == request.nInternalPort : U16At(reply, 2) == 1);
    FUZZ_CHECK(read.has_value() == bExpected);
    if (!read)
        return;
    Bytes rebuilt{read->nVersion, read->nOpcode};
    AppendU16(rebuilt, read->nResult);
    AppendU32(rebuilt, read->nEpoch);
    if (reply.size() >= 16) {
        AppendU16(rebuilt, read->nInternalPort);
        AppendU16(rebuilt, read->nExternalPort);
        AppendU32(rebuilt, read->nLifetime);
    }
    FUZZ_CHECK(SameBytes(rebuilt, reply, 0));

    // Any other version, opcode or internal port answers something else.
    const std::size_t nAt = std::vector<std::size_t>{0, 1, 8, 9}[nFlip % 4];
    // The port bytes 8 and 9 exist only in a whole reply.
    if (nAt >= 8 && reply.size() < 16)
        return;
    Bytes changed = reply;
    // One flipped bit always changes the byte. With nFlip 13, 13 % 4 picks byte 1 and 13 / 4 % 8
    // picks bit 3, so the TCP opcode 130 becomes 138 and the reply must be refused.
    changed[nAt] = static_cast<std::uint8_t>(changed[nAt] ^ (1u << (nFlip / 4 % 8)));
    FUZZ_CHECK(!ReadNatPmpMapReply(changed, request));
}

// What a gateway that speaks only NAT-PMP sends back to a PCP request: version 0, the opcode with
// the reply bit set, and result 1.
bool IsNatPmpRefusal(const Bytes& reply, std::uint8_t nOpcode)
{
    return reply.size() >= 8 && reply[0] == 0 && reply[1] == (0x80 | nOpcode) && U16At(reply, 2) == 1;
}

// A PCP reply is 24 to 1100 bytes long in steps of four. Its version must be 2 unless result byte
// 3 is 1, the unsupported version: then the sender may name any version of its own.
bool IsPcpReplyTo(const Bytes& reply, std::uint8_t nOpcode)
{
    return reply.size() >= 24 && reply.size() <= 1100 && reply.size() % 4 == 0 && reply[1] == (0x80 | nOpcode) &&
           (reply[0] == 2 || reply[3] == 1);
}

void CheckPcpHeader(const PcpReply& read, const Bytes& reply, std::uint8_t nOpcode)
{
    FUZZ_CHECK(read.nOpcode == nOpcode);
    // Byte 2 is reserved and has no field in the reader's result, so it is copied from the reply
    // to keep the later bytes in place.
    Bytes rebuilt{read.nVersion, static_cast<std::uint8_t>(0x80 | read.nOpcode), reply[2], read.nResult};
    AppendU32(rebuilt, read.nLifetime);
    AppendU32(rebuilt, read.nEpoch);
    FUZZ_CHECK(SameBytes(rebuilt, reply, 0));
}

void CheckPcpAnnounce(const Bytes& reply)
{
    const PcpReply read = ReadPcpAnnounceReply(reply);
    // This must be tested first: a refusal of 24 bytes has 1 in byte 3, so IsPcpReplyTo would
    // accept it as well.
    if (IsNatPmpRefusal(reply, 0)) {
        FUZZ_CHECK(read.kind == PcpReplyKind::NatPmpOnly);
        return;
    }
    FUZZ_CHECK((read.kind == PcpReplyKind::Answer) == IsPcpReplyTo(reply, 0));
    if (read.kind == PcpReplyKind::Answer) {
        CheckPcpHeader(read, reply, 0);
        FUZZ_CHECK(!read.bHasMapData);
    }
}

void CheckPcpMap(const Bytes& reply, bool bTcp, std::size_t nFlip)
{
    const PcpMapRequest request{kNonce, bTcp, 8499, 8499, NoPreferredAddress(true), 7200, kClient};
    const PcpReply read = ReadPcpMapReply(reply, request);
    if (IsNatPmpRefusal(reply, 1)) {
        FUZZ_CHECK(read.kind == PcpReplyKind::NatPmpOnly);
        return;
    }
    bool bExpected = IsPcpReplyTo(reply, 1);
    bool bWithMapping = false;
    // Only version 2 replies are held to the mapping rules. One of another version with result 1
    // stays expected, but carries no mapping.
    if (bExpected && reply[0] == 2) {
        if (reply.size() >= 60) {
            // A reply long enough for the mapping must echo the nonce at 24, the protocol at 36 (6
            // for TCP, 17 for UDP) and the internal port at 40. This applies to error results too.
            bExpected = std::equal(kNonce.begin(), kNonce.end(), reply.begin() + 24) && reply[36] == (bTcp ? 6 : 17) &&
                        U16At(reply, 40) == request.nInternalPort;
            bWithMapping = bExpected;
        } else {
            // Without room for the mapping, only an error can be an answer; a success of 24 bytes
            // is ignored.
            bExpected = reply[3] != 0;
        }
    }
    FUZZ_CHECK((read.kind == PcpReplyKind::Answer) == bExpected);
    if (read.kind != PcpReplyKind::Answer)
        return;
    CheckPcpHeader(read, reply, 1);
    FUZZ_CHECK(read.bHasMapData == bWithMapping);
    if (!read.bHasMapData)
        return;
    Bytes rebuilt(read.nonce.begin(), read.nonce.end());
    rebuilt.push_back(read.nProtocol);
    // Bytes 37 to 39 are reserved and come from the reply itself, so that the ports and the
    // address after them line up.
    rebuilt.insert(rebuilt.end(), reply.begin() + 37, reply.begin() + 40);
    AppendU16(rebuilt, read.nInternalPort);
    AppendU16(rebuilt, read.nExternalPort);
    rebuilt.insert(rebuilt.end(), read.externalAddress.begin(), read.externalAddress.end());
    FUZZ_CHECK(SameBytes(rebuilt, reply, 24));

    // Another opcode, nonce, protocol or internal port answers something else.
    const std::size_t nSpots = 1 + 12 + 1 + 2;
    const std::size_t nSpot = nFlip % nSpots;
    // Spot 0 is the opcode at byte 1, spots 1 to 12 the nonce at 24 to 35, 13 the protocol at 36,
    // and 14 and 15 the port at 40 and 41. With nFlip 30 the spot is 14 and the bit 1, so byte 40
    // changes. The version is left out because with result 1 another version still counts as an
    // answer.
    const std::size_t nAt = nSpot == 0 ? 1 : nSpot <= 12 ? 23 + nSpot : nSpot == 13 ? 36 : 26 + nSpot;
    Bytes changed = reply;
    changed[nAt] = static_cast<std::uint8_t>(changed[nAt] ^ (1u << (nFlip / nSpots % 8)));
    FUZZ_CHECK(ReadPcpMapReply(changed, request).kind == PcpReplyKind::Ignored);
}

// Text may be refused, but what is accepted must be written as printable ASCII and newlines, and
// reading that back must give the same text again. The first text itself need not match, as only
// the written form is compared.
void CheckStateText(const std::string& text)
{
    const std::optional<MappingState> state = ReadStateText(text);
    if (!state)
        return;
    const std::string written = WriteStateText(*state);
    for (const char ch : written)
        FUZZ_CHECK(ch == '\n' || (ch >= ' ' && ch <= '~'));
    const std::optional<MappingState> again = ReadStateText(written);
    FUZZ_CHECK(again && WriteStateText(*again) == written);
}

// Starts from values rather than text: the strings may hold any bytes, separators and newlines
// included, and must still survive writing and reading. Ports start at 1 and expiries at 0, so the
// check claims nothing for values outside those ranges.
void CheckStateValues(FuzzedDataProvider& input)
{
    MappingState state;
    const std::size_t nRecords = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < nRecords; ++i) {
        PcpMappingRecord mapping;
        mapping.strGateway = input.ConsumeRandomLengthString(40);
        mapping.strInternal = input.ConsumeRandomLengthString(40);
        mapping.nPort = input.ConsumeIntegralInRange<std::uint16_t>(1, 65535);
        mapping.bTcp = input.ConsumeBool();
        for (std::uint8_t& by : mapping.nonce)
            by = input.ConsumeIntegral<std::uint8_t>();
        mapping.nExternalPort = input.ConsumeIntegral<std::uint16_t>();
        mapping.nExpiry = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
        state.mappings.push_back(mapping);
        PinholeRecord pinhole;
        pinhole.strRouter = input.ConsumeRandomLengthString(40);
        pinhole.strInternal = input.ConsumeRandomLengthString(40);
        pinhole.nPort = input.ConsumeIntegralInRange<std::uint16_t>(1, 65535);
        pinhole.bTcp = input.ConsumeBool();
        pinhole.nPinholeId = input.ConsumeIntegral<std::uint16_t>();
        pinhole.nExpiry = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
        state.pinholes.push_back(pinhole);
    }
    const std::optional<MappingState> read = ReadStateText(WriteStateText(state));
    FUZZ_CHECK(read.has_value());
    // The internal address is not part of the key: two mappings for the same gateway, port 8499
    // and TCP count as one even when their internal addresses differ.
    std::set<std::tuple<std::string, std::uint16_t, bool>> mappingKeys, pinholeKeys;
    for (const PcpMappingRecord& mapping : state.mappings)
        mappingKeys.emplace(mapping.strGateway, mapping.nPort, mapping.bTcp);
    for (const PinholeRecord& pinhole : state.pinholes)
        pinholeKeys.emplace(pinhole.strRouter, pinhole.nPort, pinhole.bTcp);
    FUZZ_CHECK(read->mappings.size() == mappingKeys.size() && read->pinholes.size() == pinholeKeys.size());
    // Records with the same key collapse into the last; whatever is kept is kept exactly.
    for (const PcpMappingRecord& kept : read->mappings) {
        // Searching from the back finds the record added last for the key, the one whose values
        // must have been kept.
        const auto last = std::find_if(state.mappings.rbegin(), state.mappings.rend(), [&](const PcpMappingRecord& m) {
            return m.strGateway == kept.strGateway && m.nPort == kept.nPort && m.bTcp == kept.bTcp;
        });
        FUZZ_CHECK(last != state.mappings.rend() && last->strInternal == kept.strInternal &&
                   last->nonce == kept.nonce && last->nExternalPort == kept.nExternalPort &&
                   last->nExpiry == kept.nExpiry);
    }
    for (const PinholeRecord& kept : read->pinholes) {
        const auto last = std::find_if(state.pinholes.rbegin(), state.pinholes.rend(), [&](const PinholeRecord& p) {
            return p.strRouter == kept.strRouter && p.nPort == kept.nPort && p.bTcp == kept.bTcp;
        });
        FUZZ_CHECK(last != state.pinholes.rend() && last->strInternal == kept.strInternal &&
                   last->nPinholeId == kept.nPinholeId && last->nExpiry == kept.nExpiry);
    }
}

} // namespace

// FuzzedDataProvider takes integers from the end of the input, so the mode, protocol and flip
// bytes sit at the back and a datagram or state file lies unbroken at the front. Mode 5 builds its
// records from the input instead and so leaves before the rest is read as a reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    const int nMode = input.ConsumeIntegralInRange<int>(0, 5);
    if (nMode == 5) {
        CheckStateValues(input);
        return 0;
    }
    const bool bTcp = input.ConsumeBool();
    const std::size_t nFlip = input.ConsumeIntegral<std::uint8_t>();
    const Bytes reply = input.ConsumeRemainingBytes<std::uint8_t>();
    switch (nMode) {
    case 0: CheckNatPmpExternalAddress(reply); break;
    case 1: CheckNatPmpMap(reply, bTcp, nFlip); break;
    case 2: CheckPcpAnnounce(reply); break;
    case 3: CheckPcpMap(reply, bTcp, nFlip); break;
    default: CheckStateText(std::string(reply.begin(), reply.end())); break;
    }
    return 0;
}
