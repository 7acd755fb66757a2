// PCP version 2 requests byte for byte as RFC 6887 lays them out, which replies answer
// them, the NAT-PMP gateway told by its refusal, and the result codes in words.
#include "protocol/pcp.h"

#include "tests/protocol/hex_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kNonceHex = "0102030405060708090A0B0C";
const PcpNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const PcpAddress kHome = Ipv4MappedAddress(0xC0A8010A); // 192.168.1.10
const PcpAddress kHomeV6{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}; // 2001:db8::10

PcpAddress Address(const std::string& hex)
{
    const std::vector<std::uint8_t> bytes = HexBytes(hex);
    PcpAddress address{};
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return address;
}

TEST(PcpAddressTest, CarriesIpv4InItsMappedForm)
{
    EXPECT_EQ(kHome, Address("00000000 00000000 0000FFFF C0A8010A"));
    EXPECT_TRUE(IsIpv4Mapped(kHome));
    EXPECT_EQ(MappedIpv4(kHome), 0xC0A8010Au);
    EXPECT_FALSE(IsIpv4Mapped(kHomeV6));
    EXPECT_FALSE(IsIpv4Mapped(Address("00000000 00000000 0001FFFF C0A8010A")));
    EXPECT_EQ(NoPreferredAddress(true), Address("00000000 00000000 0000FFFF 00000000"));
    EXPECT_EQ(NoPreferredAddress(false), PcpAddress{});
}

TEST(PcpNonceTest, IsFreshForEveryMapping)
{
    const PcpNonce first = MakePcpNonce();
    EXPECT_NE(first, MakePcpNonce());
    EXPECT_NE(first, PcpNonce{});
}

TEST(PcpRequestTest, IsLaidOutAsTheRfcDrawsIt)
{
    // Version 2, R clear and opcode 0, reserved, lifetime 0, the client's address.
    EXPECT_EQ(BuildPcpAnnounceRequest(kHome), HexBytes("02 00 0000 00000000 00000000000000000000FFFFC0A8010A"));
    EXPECT_EQ(BuildPcpAnnounceRequest(kHomeV6), HexBytes("02 00 0000 00000000 20010DB8000000000000000000000010"));

    const struct {
        const char* pszName;
        PcpMapRequest request;
        std::string strBytes;
    } cases[] = {
        {"tcp over ipv4",
         {kNonce, true, 8499, 8499, NoPreferredAddress(true), 7200, kHome},
         "02 01 0000 00001C20 00000000000000000000FFFFC0A8010A" + kNonceHex +
             "06 000000 2133 2133 00000000000000000000FFFF00000000"},
        {"udp over ipv6, any external port",
         {kNonce, false, 5000, 0, NoPreferredAddress(false), 3600, kHomeV6},
         "02 01 0000 00000E10 20010DB8000000000000000000000010" + kNonceHex +
             "11 000000 1388 0000 00000000000000000000000000000000"},
        {"renewal of the port and address granted",
         {kNonce, true, 8499, 8500, Ipv4MappedAddress(0xCB007107), 7200, kHome},
         "02 01 0000 00001C20 00000000000000000000FFFFC0A8010A" + kNonceHex +
             "06 000000 2133 2134 00000000000000000000FFFFCB007107"},
        {"delete",
         {kNonce, true, 8499, 8500, Ipv4MappedAddress(0xCB007107), 0, kHome},
         "02 01 0000 00000000 00000000000000000000FFFFC0A8010A" + kNonceHex +
             "06 000000 2133 2134 00000000000000000000FFFFCB007107"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        EXPECT_EQ(BuildPcpMapRequest(test.request), HexBytes(test.strBytes));
    }
}

// Header of a reply: version, R and opcode, reserved, result, lifetime, epoch, 96 reserved bits.
std::string Header(const std::string& versionOpcode, const std::string& result, const std::string& lifetime)
{
    return versionOpcode + "00" + result + lifetime + "000003E8" + "000000000000000000000000";
}

// MAP opcode data of a reply: nonce, protocol, reserved, internal port, external port and address.
std::string MapData(const std::string& nonce, const std::string& protocol, const std::string& internalPort)
{
    return nonce + protocol + "000000" + internalPort + "2134" + "00000000000000000000FFFFCB007107";
}

TEST(PcpReplyTest, TellsTheAnswerToAMapFromEverythingElse)
{
    const PcpMapRequest request{kNonce, true, 8499, 8499, NoPreferredAddress(true), 7200, kHome};
    const std::string granted = Header("0281", "00", "00001C20") + MapData(kNonceHex, "06", "2133");
    const std::string options = "02 00 0000"; // PREFER_FAILURE, which a gateway echoes when it honoured it
    const struct {
        const char* pszName;
        std::string strReply;
        PcpReplyKind kind;
        bool bHasMapData;
        unsigned nVersion;
        unsigned nResult;
    } cases[] = {
        {"granted", granted, PcpReplyKind::Answer, true, 2, 0},
        {"granted with an option", granted + options, PcpReplyKind::Answer, true, 2, 0},
        {"deleted", Header("0281", "00", "00000000") + MapData(kNonceHex, "06", "2133"), PcpReplyKind::Answer, true,
         2, 0},
        {"refused with the request copied", Header("0281", "08", "0000001E") + MapData(kNonceHex, "06", "2133"),
         PcpReplyKind::Answer, true, 2, 8},
        {"refused with the header alone", Header("0281", "03", "00000708"), PcpReplyKind::Answer, false, 2, 3},
        {"pcp version 1 only", Header("0181", "01", "00000000"), PcpReplyKind::Answer, false, 1, 1},
        {"nat-pmp only", "00 81 0001 000003E8", PcpReplyKind::NatPmpOnly, false, 0, 0},
        {"nat-pmp only, padded", "00 81 0001 000003E8 00000000 00000000", PcpReplyKind::NatPmpOnly, false, 0, 0},
        {"another nonce", Header("0281", "00", "00001C20") + MapData("0102030405060708090A0B0D", "06", "2133"),
         PcpReplyKind::Ignored, false, 0, 0},
        {"refusal for another nonce", Header("0281", "08", "0000001E") + MapData("FF02030405060708090A0B0C", "06", "2133"),
         PcpReplyKind::Ignored, false, 0, 0},
        {"udp", Header("0281", "00", "00001C20") + MapData(kNonceHex, "11", "2133"), PcpReplyKind::Ignored, false, 0,
         0},
        {"another internal port", Header("0281", "00", "00001C20") + MapData(kNonceHex, "06", "2134"),
         PcpReplyKind::Ignored, false, 0, 0},
        {"announce reply", Header("0280", "00", "00000000"), PcpReplyKind::Ignored, false, 0, 0},
        {"peer reply", Header("0282", "00", "00001C20") + MapData(kNonceHex, "06", "2133"), PcpReplyKind::Ignored,
         false, 0, 0},
        {"request echoed, R clear", Header("0201", "00", "00001C20") + MapData(kNonceHex, "06", "2133"),
         PcpReplyKind::Ignored, false, 0, 0},
        {"success without the mapping", Header("0281", "00", "00001C20"), PcpReplyKind::Ignored, false, 0, 0},
        {"success with half the mapping", Header("0281", "00", "00001C20") + kNonceHex, PcpReplyKind::Ignored, false,
         0, 0},
        {"version 3", Header("0381", "00", "00001C20") + MapData(kNonceHex, "06", "2133"), PcpReplyKind::Ignored,
         false, 0, 0},
        {"nat-pmp refusing something else", "00 81 0002 000003E8", PcpReplyKind::Ignored, false, 0, 0},
        {"nat-pmp refusal of an announce", "00 80 0001 000003E8", PcpReplyKind::Ignored, false, 0, 0},
        {"short header", Header("0281", "03", "00000708").substr(0, 46), PcpReplyKind::Ignored, false, 0, 0},
        {"not a multiple of 4", granted + "00", PcpReplyKind::Ignored, false, 0, 0},
        {"1100 bytes", granted + std::string(2 * (1100 - 60), '0'), PcpReplyKind::Answer, true, 2, 0},
        {"1104 bytes", granted + std::string(2 * (1104 - 60), '0'), PcpReplyKind::Ignored, false, 0, 0},
        {"empty", "", PcpReplyKind::Ignored, false, 0, 0},
        {"three bytes", "00 81 00", PcpReplyKind::Ignored, false, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        const PcpReply read = ReadPcpMapReply(HexBytes(test.strReply), request);
        EXPECT_EQ(read.kind, test.kind);
        if (read.kind != PcpReplyKind::Answer)
            continue;
        EXPECT_EQ(read.bHasMapData, test.bHasMapData);
        EXPECT_EQ(read.nVersion, test.nVersion);
        EXPECT_EQ(read.nResult, test.nResult);
        EXPECT_EQ(read.nOpcode, 1u);
        EXPECT_EQ(read.nEpoch, 1000u);
    }
}

TEST(PcpReplyTest, ReadsWhatTheGatewayGranted)
{
    const PcpMapRequest request{kNonce, true, 8499, 8499, NoPreferredAddress(true), 7200, kHome};
    const PcpReply read =
        ReadPcpMapReply(HexBytes(Header("0281", "00", "00000E10") + MapData(kNonceHex, "06", "2133")), request);
    ASSERT_EQ(read.kind, PcpReplyKind::Answer);
    EXPECT_EQ(read.nLifetime, 3600u);
    EXPECT_EQ(read.nEpoch, 1000u);
    EXPECT_EQ(read.nonce, kNonce);
    EXPECT_EQ(read.nProtocol, 6u);
    EXPECT_EQ(read.nInternalPort, 8499u);
    EXPECT_EQ(read.nExternalPort, 8500u);
    EXPECT_EQ(read.externalAddress, Ipv4MappedAddress(0xCB007107));

    const PcpMapRequest udpV6{kNonce, false, 5000, 0, NoPreferredAddress(false), 3600, kHomeV6};
    const PcpReply v6 = ReadPcpMapReply(
        HexBytes(Header("0281", "00", "00000E10") + kNonceHex + "11 000000 1388 1388 20010DB8000000000000000000000010"),
        udpV6);
    ASSERT_EQ(v6.kind, PcpReplyKind::Answer);
    EXPECT_EQ(v6.nProtocol, 17u);
    EXPECT_EQ(v6.nExternalPort, 5000u);
    EXPECT_EQ(v6.externalAddress, kHomeV6);
}

TEST(PcpReplyTest, TellsTheAnswerToAnAnnounce)
{
    const struct {
        const char* pszName;
        std::string strReply;
        PcpReplyKind kind;
        unsigned nResult;
    } cases[] = {
        {"pcp", Header("0280", "00", "00000000"), PcpReplyKind::Answer, 0},
        {"pcp refusing", Header("0280", "02", "00000000"), PcpReplyKind::Answer, 2},
        {"nat-pmp only", "00 80 0001 000003E8", PcpReplyKind::NatPmpOnly, 0},
        {"map reply", Header("0281", "00", "00001C20") + MapData(kNonceHex, "06", "2133"), PcpReplyKind::Ignored, 0},
        {"nat-pmp external address", "00 80 0000 000003E8 CB007107", PcpReplyKind::Ignored, 0},
        {"short", Header("0280", "00", "00000000").substr(0, 40), PcpReplyKind::Ignored, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        const PcpReply read = ReadPcpAnnounceReply(HexBytes(test.strReply));
        EXPECT_EQ(read.kind, test.kind);
        if (read.kind == PcpReplyKind::Answer) {
            EXPECT_EQ(read.nResult, test.nResult);
            EXPECT_EQ(read.nOpcode, 0u);
            EXPECT_EQ(read.nEpoch, 1000u);
            EXPECT_FALSE(read.bHasMapData);
        }
    }
}

TEST(PcpErrorTest, SaysEveryResultCodeInPlainWords)
{
    const struct {
        unsigned nResult;
        const char* pszLine;
    } cases[] = {
        {0, "PCP Error 0 (SUCCESS): The gateway did what was asked."},
        {1, "PCP Error 1 (UNSUPP_VERSION): The gateway does not speak this version of PCP."},
        {2, "PCP Error 2 (NOT_AUTHORIZED): The gateway does not allow this: its settings forbid port forwarding for "
            "this computer."},
        {3, "PCP Error 3 (MALFORMED_REQUEST): The gateway could not read the request."},
        {4, "PCP Error 4 (UNSUPP_OPCODE): The gateway does not offer this request."},
        {5, "PCP Error 5 (UNSUPP_OPTION): The gateway does not know an option the request carried."},
        {6, "PCP Error 6 (MALFORMED_OPTION): The gateway could not read an option the request carried."},
        {7, "PCP Error 7 (NETWORK_FAILURE): The gateway has no working connection of its own yet (no external "
            "address); try again later."},
        {8, "PCP Error 8 (NO_RESOURCES): The gateway cannot make more mappings now; try again later."},
        {9, "PCP Error 9 (UNSUPP_PROTOCOL): The gateway cannot forward this protocol."},
        {10, "PCP Error 10 (USER_EX_QUOTA): This computer has as many mappings as the gateway allows it; remove "
             "mappings that are no longer needed and try again."},
        {11, "PCP Error 11 (CANNOT_PROVIDE_EXTERNAL): The gateway cannot give the external port or address asked for; "
             "try another port."},
        {12, "PCP Error 12 (ADDRESS_MISMATCH): The request reached the gateway from another address than the one it "
             "names: another NAT lies between this computer and the gateway."},
        {13, "PCP Error 13 (EXCESSIVE_REMOTE_PEERS): The gateway allows no more remote peers for this mapping."},
        {14, "PCP Error 14."},
        {255, "PCP Error 255."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nResult);
        EXPECT_EQ(FormatPcpError(test.nResult), test.pszLine);
    }
}

// Previous and current answers: the gateway's epoch seconds and this PC's seconds.
TEST(PcpEpochTest, TellsALostStateBothWaysWithinItsTolerance)
{
    struct Case {
        std::uint32_t nPrevServer;
        std::int64_t nPrevClient;
        std::uint32_t nCurrServer;
        std::int64_t nCurrClient;
        bool bLost;
    } cases[] = {
        {1000, 50, 1000, 50, false},        // no time at all
        {1000, 50, 999, 50, false},         // a step back of one second is tolerated
        {1000, 50, 998, 50, true},          // two is a restart
        {1000, 50, 5, 3650, true},          // restarted an hour later
        {1000, 50, 4600, 3650, false},      // both clocks ran an hour
        {1000, 50, 4825, 3650, false},      // the gateway's ran a sixteenth fast
        {1000, 50, 4900, 3650, true},       // far faster than ours: its state was lost
        {1000, 50, 4600 - 225, 3650, false},// a sixteenth slow
        {1000, 50, 4200, 3650, true},       // far slower: the gateway restarted in between
        {1000, 50, 1002, 50, false},        // two seconds apart at once, within the slack
        {1000, 50, 1000, 53, true},         // our three seconds, none of its own
        {4294967295u, 0, 0, 1, true},       // a wrapped epoch is a lost state
    };
    for (const Case& c : cases)
        EXPECT_EQ(EpochShowsLostState(c.nPrevServer, c.nPrevClient, c.nCurrServer, c.nCurrClient), c.bLost)
            << c.nPrevServer << " at " << c.nPrevClient << " then " << c.nCurrServer << " at " << c.nCurrClient;
}

} // namespace
