// The address list from given host entries: private ranges first in reverse, the rest
// in order, at most ten. No socket and no window: a pure function of the entry.
#include "control/local_addresses.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct AddressCase {
    const char* pszName;
    std::vector<const char*> hostEntry;
    std::vector<const char*> list;
};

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

    std::vector<CString> actual;
    for (int i = 0; i < list.GetSize(); ++i)
        actual.push_back(list[i]);
    EXPECT_EQ(actual, std::vector<CString>(testCase.list.begin(), testCase.list.end()));
}

INSTANTIATE_TEST_SUITE_P(HostEntries, LocalAddressListTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& param) { return param.param.pszName; });
} // namespace
