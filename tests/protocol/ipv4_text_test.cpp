// Dotted IPv4 text: what counts as an address, and which addresses the internet reaches.
#include "protocol/ipv4_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4TextTest, ParsesOnlyFourDottedDecimalNumbersUpTo255)
{
    const struct {
        const char* pszText;
        bool bValid;
        std::uint32_t nAddress;
    } cases[] = {
        {"192.168.1.10", true, 0xC0A8010Au},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"010.001.000.009", true, 0x0A010009u}, // decimal, not octal
        {"", false, 0},
        {"hello.world", false, 0},
        {"192.168.1", false, 0},
        {"192.168.1.10.", false, 0},
        {"192.168.1.256", false, 0},
        {"192.168.1.1000", false, 0},
        {"192.168..1", false, 0},
        {" 192.168.1.10", false, 0},
        {"192.168.1.10 ", false, 0},
        {"+1.2.3.4", false, 0},
        {"0x7f.0.0.1", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        std::uint32_t nAddress = 0;
        EXPECT_EQ(ParseDottedIpv4(test.pszText, nAddress), test.bValid);
        if (test.bValid) {
            EXPECT_EQ(nAddress, test.nAddress);
        }
    }
}

TEST(Ipv4TextTest, TellsPublicAddressesFromPrivateSharedAndNone)
{
    const struct {
        const char* pszText;
        bool bPublic;
    } cases[] = {
        {"198.51.100.20", true},  {"11.77.0.1", true},     {"8.8.8.8", true},
        {"10.0.0.1", false},      {"10.255.255.255", false},
        {"172.15.255.255", true}, {"172.16.0.1", false},   {"172.31.255.255", false}, {"172.32.0.0", true},
        {"192.167.255.255", true}, {"192.168.0.1", false}, {"192.169.0.0", true},
        {"100.63.255.255", true}, {"100.64.0.1", false},   {"100.127.255.255", false}, {"100.128.0.0", true},
        {"169.254.1.1", false},   {"169.253.255.255", true},
        {"0.0.0.0", false},       {"0.0.0.1", true},
        {"", false},              {"not an address", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(IsPublicIpv4(test.pszText), test.bPublic);
    }
}

TEST(Ipv4Text, ByteOrderTurnsTheSameOnEverySystem)
{
    std::uint32_t nNetworkOrder = 0;
    ASSERT_TRUE(ParseNetworkIpv4("192.168.1.20", nNetworkOrder));
    EXPECT_EQ(HostOrderIpv4(nNetworkOrder), 0xC0A80114u);
    EXPECT_EQ(NetworkOrderIpv4(0xC0A80114u), nNetworkOrder);
}

} // namespace
