// The address type's text and sockaddr forms.
#include "platform/socket_address.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
#include <net/if.h>
#endif

namespace {
// Checks CSocketAddress by round trips: text to address and back, address to sockaddr and back,
// and the mapped IPv6 form against the parse of an equal text. A row of TextCase holds a text and
// the family, printed form and scope expected of it, while refused input is gone through in tests
// of its own. No socket is opened, and the system is asked only about interface names.
struct TextCase {
    const char* pszName;
    const char* pszText;
    int nFamily;
    const char* pszPrinted;
    std::uint32_t nScopeId;
};

class AddressTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(AddressTextTest, ParsesAndPrintsBack)
{
    const TextCase& c = GetParam();
    const auto address = CSocketAddress::Parse(c.pszText, 1900);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->GetFamily(), c.nFamily);
    EXPECT_EQ(address->GetPort(), 1900u);
    EXPECT_EQ(address->GetScopeId(), c.nScopeId);
    EXPECT_EQ(address->ToString(), CString(c.pszPrinted));
    // The printed form carries no port, so 1900 is given again for the two to compare equal. For
    // LongForm the text parsed here is 2001:db8::1, not the one in the row.
    EXPECT_EQ(CSocketAddress::Parse(address->ToString(), 1900), address);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AddressTextTest,
    testing::Values(TextCase{"Dotted", "192.168.1.254", AF_INET, "192.168.1.254", 0},
                    TextCase{"AnyIPv4", "0.0.0.0", AF_INET, "0.0.0.0", 0},
                    TextCase{"Broadcast", "255.255.255.255", AF_INET, "255.255.255.255", 0},
                    TextCase{"Loopback6", "::1", AF_INET6, "::1", 0},
                    TextCase{"LongForm", "2001:0DB8:0:0:0:0:0:1", AF_INET6, "2001:db8::1", 0},
                    TextCase{"LinkLocalWithScope", "fe80::1:2%3", AF_INET6, "fe80::1:2%3", 3},
                    TextCase{"V4Mapped", "::ffff:192.0.2.7", AF_INET6, "::ffff:192.0.2.7", 0},
                    TextCase{"SearchGroup6", "ff02::c", AF_INET6, "ff02::c", 0}),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(AddressTextTest, RefusesWhatIsNoAddress)
{
    // The whole text has to be an address: a space at either end, a port or brackets spoil it. A
    // scope is refused on IPv4, and on IPv6 when it is empty, zero, too large for 32 bits or the
    // name of no interface.
    for (const char* pszText : {"", "1.2.3", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4:80", "1.2.3.4%1",
                                "example.com", "fe80::1%", "fe80::1%0", "fe80::1%99999999999", "fe80::1%no-such-if",
                                "::1::2", "[::1]"}) {
        EXPECT_FALSE(CSocketAddress::Parse(pszText)) << pszText;
    }
    EXPECT_FALSE(CSocketAddress::Parse(nullptr));
}

#ifndef _WIN32
TEST(AddressTextTest, NamesAScopeByItsInterface)
{
    const auto address = CSocketAddress::Parse("fe80::1%lo");
    ASSERT_TRUE(address);
    // The expected index is asked of the system, so the test does not rest on loopback having a
    // certain number.
    EXPECT_EQ(address->GetScopeId(), if_nametoindex("lo"));
}
#endif

TEST(AddressKindTest, TellsTheAnyAddressAndReadsIPv4)
{
    EXPECT_TRUE(CSocketAddress::Any(AF_INET6).IsAny());
    EXPECT_FALSE(CSocketAddress::Parse("::1")->IsAny());
    EXPECT_EQ(CSocketAddress::Parse("10.0.0.1")->GetIPv4(), htonl(0x0A000001));
    EXPECT_EQ(CSocketAddress::FromIPv4(htonl(INADDR_LOOPBACK)).ToString(), CString("127.0.0.1"));
}

// PCP carries every address in 16 bytes: an IPv4 one must come out in the mapped form,
// in network order, and an IPv6 one untouched whatever its scope.
TEST(AddressKindTest, GivesTheMappedFormOfEitherFamily)
{
    struct Case {
        const char* pszText;
        const char* pszMapped;
    };
    for (const Case& c : {Case{"192.0.2.7", "::ffff:192.0.2.7"}, Case{"0.0.0.0", "::ffff:0.0.0.0"},
                          Case{"2001:db8::10", "2001:db8::10"}, Case{"fe80::1%3", "fe80::1"},
                          Case{"::ffff:10.0.0.1", "::ffff:10.0.0.1"}}) {
        EXPECT_EQ(CSocketAddress::Parse(c.pszText)->GetMappedIPv6(), CSocketAddress::Parse(c.pszMapped)->GetIPv6())
            << c.pszText;
    }
}

TEST(AddressSockaddrTest, KeepsPortAndScopeInNetworkOrder)
{
    for (const char* pszText : {"10.1.2.3", "fe80::abcd%7", "::ffff:10.1.2.3"}) {
        // The two bytes of the port differ, so a missing swap shows: on a little-endian machine
        // 0x1234 would be read back as 0x3412.
        const CSocketAddress address = *CSocketAddress::Parse(pszText, 0x1234);
        sockaddr_storage storage{};
        const int nLength = address.ToSockaddr(storage);
        EXPECT_EQ(storage.ss_family, address.GetFamily()) << pszText;
        if (address.IsIPv6()) {
            sockaddr_in6 inet6{};
            ASSERT_EQ(nLength, static_cast<int>(sizeof inet6));
            std::memcpy(&inet6, &storage, sizeof inet6);
            EXPECT_EQ(inet6.sin6_port, htons(0x1234)) << pszText;
            // Unlike the port, the scope is compared without a swap: it is an interface index and
            // stays in host order.
            EXPECT_EQ(inet6.sin6_scope_id, address.GetScopeId()) << pszText;
        } else {
            sockaddr_in inet{};
            ASSERT_EQ(nLength, static_cast<int>(sizeof inet));
            std::memcpy(&inet, &storage, sizeof inet);
            EXPECT_EQ(inet.sin_port, htons(0x1234)) << pszText;
            EXPECT_EQ(inet.sin_addr.s_addr, htonl(0x0A010203)) << pszText;
        }
        EXPECT_EQ(CSocketAddress::FromSockaddr(&storage, nLength), address) << pszText;
    }
}

TEST(AddressSockaddrTest, RefusesOtherFamiliesAndShortForms)
{
    sockaddr_storage storage{};
    CSocketAddress::Parse("fe80::1")->ToSockaddr(storage);
    // The storage holds an IPv6 address, which needs a sockaddr_in6; the length of a sockaddr_in
    // is enough for the family to be read but not for the rest.
    EXPECT_FALSE(CSocketAddress::FromSockaddr(&storage, sizeof(sockaddr_in)));
    EXPECT_FALSE(CSocketAddress::FromSockaddr(&storage, 4));
    EXPECT_FALSE(CSocketAddress::FromSockaddr(nullptr, sizeof storage));
    // The length is ample here, so it is the family alone that must lead to the refusal.
    storage.ss_family = 1;
    EXPECT_FALSE(CSocketAddress::FromSockaddr(&storage, sizeof storage));
}
} // namespace
