// NAT-PMP requests byte for byte as RFC 6886 lays them out, which replies answer them, and
// the result codes in words.
#include "protocol/natpmp.h"

#include "tests/protocol/hex_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(NatPmpRequestTest, IsLaidOutAsTheRfcDrawsIt)
{
    EXPECT_EQ(BuildNatPmpExternalAddressRequest(), HexBytes("00 00"));

    const struct {
        const char* pszName;
        NatPmpMapRequest request;
        const char* pszBytes; // version, opcode, reserved, internal, suggested external, lifetime
    } cases[] = {
        {"tcp", {true, 8499, 8499, 7200}, "00 02 0000 2133 2133 00001C20"},
        {"udp, another external port", {false, 5000, 6000, 3600}, "00 01 0000 1388 1770 00000E10"},
        {"longest lease", {true, 65535, 1, 0xFFFFFFFF}, "00 02 0000 FFFF 0001 FFFFFFFF"},
        // A delete names no external port, whatever the caller suggested.
        {"tcp delete", {true, 8499, 8499, 0}, "00 02 0000 2133 0000 00000000"},
        {"udp delete", {false, 5000, 0, 0}, "00 01 0000 1388 0000 00000000"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        EXPECT_EQ(BuildNatPmpMapRequest(test.request), HexBytes(test.pszBytes));
    }
}

TEST(NatPmpReplyTest, ReadsTheExternalAddressAndRejectsWhatIsNoReplyToIt)
{
    const struct {
        const char* pszName;
        const char* pszReply;
        std::optional<NatPmpExternalAddressReply> expected;
    } cases[] = {
        // version, opcode, result, epoch, address
        {"success", "00 80 0000 00001234 CB007107", NatPmpExternalAddressReply{0, 128, 0, 0x1234, 0xCB007107}},
        {"network failure", "00 80 0003 00000010 00000000", NatPmpExternalAddressReply{0, 128, 3, 16, 0}},
        {"longer than needed", "00 80 0000 00000001 0A000001 FF", NatPmpExternalAddressReply{0, 128, 0, 1, 0x0A000001}},
        {"short unsupported version", "00 80 0001 00000005", NatPmpExternalAddressReply{0, 128, 1, 5, 0}},
        {"one byte short", "00 80 0000 00001234 CB0071", std::nullopt},
        {"short refusal of another kind", "00 80 0002 00000005", std::nullopt},
        {"version 1", "01 80 0000 00001234 CB007107", std::nullopt},
        {"pcp version refusal", "02 80 0001 00000000 00000000 00000000 0000000000000000", std::nullopt},
        {"request echoed", "00 00 0000 00001234 CB007107", std::nullopt},
        {"map reply", "00 82 0000 00001234 2133 2133 00001C20", std::nullopt},
        {"empty", "", std::nullopt},
        {"two bytes", "00 80", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        const std::vector<std::uint8_t> reply = HexBytes(test.pszReply);
        const std::optional<NatPmpExternalAddressReply> read = ReadNatPmpExternalAddressReply(reply);
        ASSERT_EQ(read.has_value(), test.expected.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->nVersion, test.expected->nVersion);
        EXPECT_EQ(read->nOpcode, test.expected->nOpcode);
        EXPECT_EQ(read->nResult, test.expected->nResult);
        EXPECT_EQ(read->nEpoch, test.expected->nEpoch);
        EXPECT_EQ(read->nExternalAddress, test.expected->nExternalAddress);
    }
}

TEST(NatPmpReplyTest, ReadsTheMappingAndIgnoresRepliesToOtherRequests)
{
    const NatPmpMapRequest tcp{true, 8499, 8499, 7200};
    const NatPmpMapRequest udp{false, 8499, 8499, 7200};
    const struct {
        const char* pszName;
        NatPmpMapRequest request;
        const char* pszReply; // version, opcode, result, epoch, internal, external, lifetime
        std::optional<NatPmpMapReply> expected;
    } cases[] = {
        {"tcp granted", tcp, "00 82 0000 00000064 2133 2133 00001C20",
         NatPmpMapReply{0, 130, 0, 100, 8499, 8499, 7200}},
        {"udp granted", udp, "00 81 0000 00000064 2133 2133 00001C20",
         NatPmpMapReply{0, 129, 0, 100, 8499, 8499, 7200}},
        {"another external port, shorter lease", tcp, "00 82 0000 00000064 2133 2134 00000E10",
         NatPmpMapReply{0, 130, 0, 100, 8499, 8500, 3600}},
        {"deleted", NatPmpMapRequest{true, 8499, 0, 0}, "00 82 0000 00000064 2133 0000 00000000",
         NatPmpMapReply{0, 130, 0, 100, 8499, 0, 0}},
        {"refused, naming our port", tcp, "00 82 0002 00000064 2133 0000 00000000",
         NatPmpMapReply{0, 130, 2, 100, 8499, 0, 0}},
        {"short unsupported version", tcp, "00 82 0001 00000064", NatPmpMapReply{0, 130, 1, 100, 0, 0, 0}},
        {"another internal port", tcp, "00 82 0000 00000064 2134 2133 00001C20", std::nullopt},
        {"refused, naming another port", tcp, "00 82 0004 00000064 0050 0000 00000000", std::nullopt},
        {"udp reply to tcp", tcp, "00 81 0000 00000064 2133 2133 00001C20", std::nullopt},
        {"tcp reply to udp", udp, "00 82 0000 00000064 2133 2133 00001C20", std::nullopt},
        {"request echoed", tcp, "00 02 0000 00000064 2133 2133 00001C20", std::nullopt},
        {"external address reply", tcp, "00 80 0000 00000064 CB007107", std::nullopt},
        {"version 1", tcp, "01 82 0000 00000064 2133 2133 00001C20", std::nullopt},
        {"one byte short", tcp, "00 82 0000 00000064 2133 2133 00001C", std::nullopt},
        {"short refusal of another kind", tcp, "00 82 0003 00000064", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        const std::vector<std::uint8_t> reply = HexBytes(test.pszReply);
        const std::optional<NatPmpMapReply> read = ReadNatPmpMapReply(reply, test.request);
        ASSERT_EQ(read.has_value(), test.expected.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->nVersion, test.expected->nVersion);
        EXPECT_EQ(read->nOpcode, test.expected->nOpcode);
        EXPECT_EQ(read->nResult, test.expected->nResult);
        EXPECT_EQ(read->nEpoch, test.expected->nEpoch);
        EXPECT_EQ(read->nInternalPort, test.expected->nInternalPort);
        EXPECT_EQ(read->nExternalPort, test.expected->nExternalPort);
        EXPECT_EQ(read->nLifetime, test.expected->nLifetime);
    }
}

TEST(NatPmpErrorTest, SaysEveryResultCodeInPlainWords)
{
    const struct {
        unsigned nResult;
        const char* pszLine;
    } cases[] = {
        {0, "NAT-PMP Error 0 (Success): The gateway did what was asked."},
        {1, "NAT-PMP Error 1 (Unsupported Version): The gateway does not speak this version of NAT-PMP."},
        {2, "NAT-PMP Error 2 (Not Authorized/Refused): The gateway refuses: it can forward ports, but its owner has "
            "turned this off."},
        {3, "NAT-PMP Error 3 (Network Failure): The gateway has no working connection of its own yet (no external "
            "address); try again later."},
        {4, "NAT-PMP Error 4 (Out of resources): The gateway cannot make more mappings now; remove mappings that are "
            "no longer needed and try again."},
        {5, "NAT-PMP Error 5 (Unsupported opcode): The gateway does not offer this request."},
        {6, "NAT-PMP Error 6."},
        {65535, "NAT-PMP Error 65535."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nResult);
        EXPECT_EQ(FormatNatPmpError(test.nResult), test.pszLine);
    }
}

} // namespace
