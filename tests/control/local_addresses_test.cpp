// The address list from given host entries: private ranges first in reverse, the rest
// in order, at most ten; then the global IPv6 addresses, stable before temporary. No
// socket and no window: a pure function of the entries.
#include "control/local_addresses.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Addresses as the host entry gives them, and the texts expected in the list, both in order.
struct AddressCase {
    const char* pszName;
    std::vector<const char*> hostEntry;
    std::vector<const char*> list;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const AddressCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

std::vector<std::uint32_t> NetworkOrder(const std::vector<const char*>& addresses)
{
    std::vector<std::uint32_t> entry;
    for (const char* pszAddress : addresses) {
        in_addr address{};
        ::inet_pton(AF_INET, pszAddress, &address);
        entry.push_back(address.s_addr);
    }
    return entry;
}

const std::vector<AddressCase> kAddressCases = {
    {"PrivateFirstInReverseThenTheRestInOrder",
     {"203.0.113.5", "192.168.0.7", "10.0.0.3"},
     {"10.0.0.3", "192.168.0.7", "203.0.113.5"}},
    {"PublicOnlyKeepTheirOrder", {"198.51.100.1", "203.0.113.9"}, {"198.51.100.1", "203.0.113.9"}},
    {"LookAlikesOfPrivateRangesAreNotPrivate",
     {"100.1.2.3", "172.1.0.1", "192.0.2.1", "10.1.1.1"},
     {"10.1.1.1", "100.1.2.3", "172.1.0.1", "192.0.2.1"}},
    {"EdgesOfThe172Range",
     {"172.15.255.255", "172.16.0.1", "172.32.0.1", "172.31.255.254"},
     {"172.31.255.254", "172.16.0.1", "172.15.255.255", "172.32.0.1"}},
    {"EdgesOfThe10And192Ranges",
     {"11.0.0.1", "10.255.255.254", "192.169.0.1", "192.168.255.254", "9.255.255.255"},
     {"192.168.255.254", "10.255.255.254", "11.0.0.1", "192.169.0.1", "9.255.255.255"}},
    {"LoopbackIsAppendedLikeAnyOther", {"127.0.0.1", "192.168.1.2"}, {"192.168.1.2", "127.0.0.1"}},
    {"OnlyTheFirstTenAreListed",
     {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5", "203.0.113.6", "203.0.113.7",
      "203.0.113.8", "203.0.113.9", "203.0.113.10", "192.168.0.11", "192.168.0.12"},
     {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5", "203.0.113.6", "203.0.113.7",
      "203.0.113.8", "203.0.113.9", "203.0.113.10"}},
    {"ExtremesAreWrittenInFull", {"255.255.255.255", "0.0.0.0"}, {"255.255.255.255", "0.0.0.0"}},
    {"EmptyEntryGivesAnEmptyList", {}, {}},
};

class LocalAddressListTest : public testing::TestWithParam<AddressCase> {
};

TEST_P(LocalAddressListTest, ListsPrivateFirst)
{
    const AddressCase& testCase = GetParam();

    const CStringArray list = LocalAddressList(NetworkOrder(testCase.hostEntry));

    // Copied into a vector so that one comparison covers length, order and text, and a failure
    // prints both lists.
    std::vector<CString> actual;
    for (int i = 0; i < list.GetSize(); ++i)
        actual.push_back(list[i]);
    EXPECT_EQ(actual, std::vector<CString>(testCase.list.begin(), testCase.list.end()));
}

INSTANTIATE_TEST_SUITE_P(HostEntries, LocalAddressListTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& param) { return param.param.pszName; });

// The last two fields are the temporary flag and the global flag; the helpers differ only in
// these, and the rows below read by kind.
LocalAddressV6 Stable(const char* pszAddress, unsigned nInterface = 2)
{
    return {pszAddress, nInterface, "eth0", false, true};
}

LocalAddressV6 Temporary(const char* pszAddress, unsigned nInterface = 2)
{
    return {pszAddress, nInterface, "eth0", true, true};
}

// Neither temporary nor global, as a link-local address is, so it must never reach the list.
LocalAddressV6 OnLinkOnly(const char* pszAddress)
{
    return {pszAddress, 2, "eth0", false, false};
}

// Like AddressCase, with the system's IPv6 addresses as a second input whose order matters.
struct BoxCase {
    const char* pszName;
    std::vector<const char*> hostEntry;
    std::vector<LocalAddressV6> addressesV6;
    std::vector<const char*> list;
};

void PrintTo(const BoxCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

// Stable addresses come first across all interfaces, not per interface: those of 2 and 3 precede
// the temporary ones of 2 and 3. fd00::5 is a unique local address, but it is marked global and so
// is listed. The cap of ten applies to IPv4 alone: of eleven entries ten remain, and the IPv6
// address follows as the eleventh line.
const std::vector<BoxCase> kBoxCases = {
    {"Ipv4AsBeforeThenIpv6",
     {"203.0.113.5", "192.168.0.7"},
     {Stable("2001:db8::7")},
     {"192.168.0.7", "203.0.113.5", "2001:db8::7"}},
    {"StableBeforeTemporaryEachInTheSystemsOrder",
     {"192.168.0.7"},
     {Temporary("2001:db8::7e1"), Stable("2001:db8::5e1"), Temporary("2001:db8:1::7e2", 3), Stable("2001:db8:1::5e2", 3)},
     {"192.168.0.7", "2001:db8::5e1", "2001:db8:1::5e2", "2001:db8::7e1", "2001:db8:1::7e2"}},
    {"OnlyGlobalAddressesAreListed",
     {},
     {OnLinkOnly("fe80::1"), Stable("fd00::5"), OnLinkOnly("fe80::2"), Temporary("2001:db8::9")},
     {"fd00::5", "2001:db8::9"}},
    {"TheIpv4CapLeavesIpv6Alone",
     {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5", "203.0.113.6", "203.0.113.7",
      "203.0.113.8", "203.0.113.9", "203.0.113.10", "203.0.113.11"},
     {Stable("2001:db8::1")},
     {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5", "203.0.113.6", "203.0.113.7",
      "203.0.113.8", "203.0.113.9", "203.0.113.10", "2001:db8::1"}},
    {"NoIpv6GivesTheIpv4ListAlone", {"10.0.0.3", "198.51.100.1"}, {}, {"10.0.0.3", "198.51.100.1"}},
    {"OnlyLinkLocalGivesNothingMore", {"10.0.0.3"}, {OnLinkOnly("fe80::1")}, {"10.0.0.3"}},
};

class AddressBoxListTest : public testing::TestWithParam<BoxCase> {
};

// Also guards the IPv4 part against change: with no global IPv6 address the result must equal the
// plain IPv4 list.
TEST_P(AddressBoxListTest, ListsIpv4ThenGlobalIpv6)
{
    const BoxCase& testCase = GetParam();

    const CStringArray list = AddressBoxList(NetworkOrder(testCase.hostEntry), testCase.addressesV6);

    std::vector<CString> actual;
    for (int i = 0; i < list.GetSize(); ++i)
        actual.push_back(list[i]);
    EXPECT_EQ(actual, std::vector<CString>(testCase.list.begin(), testCase.list.end()));
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressBoxListTest, testing::ValuesIn(kBoxCases),
                         [](const testing::TestParamInfo<BoxCase>& param) { return param.param.pszName; });
} // namespace

namespace {
// The gateways an IPv6 map asks: those on the chosen address's link, a link-local one
// scoped to it, since fe80::1 names a host on every link at once.
TEST(Ipv6GatewaysOnTest, KeepsTheLinksGatewaysAndScopesTheLinkLocalOnes)
{
    // Interfaces 2 and 3 each have a link-local gateway, and one entry cannot be parsed, which
    // must be skipped without losing the others.
    const std::vector<GatewayV6> gateways = {{"fe80::1", 2}, {"2001:db8::1", 3}, {"fe80::2", 3}, {"not an address", 2}};
    // Writes address, scope and port into one text, so a missing "%3" or a wrong port shows in the
    // comparison.
    const auto toText = [](const std::vector<CSocketAddress>& addresses) {
        std::vector<std::string> texts;
        for (const CSocketAddress& address : addresses)
            texts.push_back(address.ToString().str() + " port " + std::to_string(address.GetPort()));
        return texts;
    };
    // Interface 3 keeps its two gateways in their given order. Only fe80::2 gains a scope, since
    // 2001:db8::1 is unambiguous without one.
    EXPECT_EQ(toText(Ipv6GatewaysOn(gateways, 3, 1900)),
              (std::vector<std::string>{"2001:db8::1 port 1900", "fe80::2%3 port 1900"}));
    // Interface 0 selects the gateways of every link, each link-local one scoped to its own
    // interface, and the port left out becomes 0. The unparsable entry is really tested here, as
    // the call above already excludes it by its interface.
    EXPECT_EQ(toText(Ipv6GatewaysOn(gateways, 0)),
              (std::vector<std::string>{"fe80::1%2 port 0", "2001:db8::1 port 0", "fe80::2%3 port 0"}));
    // A link without gateways gives an empty list, with no fallback to those of other links.
    EXPECT_TRUE(Ipv6GatewaysOn(gateways, 7).empty());
}
} // namespace
