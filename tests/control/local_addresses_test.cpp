// The address list from given host entries: private ranges first in reverse, the rest
// in order, at most ten, the first one selected and returned.
#include "control/control_point.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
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
    {"EmptyEntryGivesAnEmptyList", {}, {}},
};

class LocalAddressesTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_hCombo = CreateMemoryControl(ControlKind::ComboBox);
        SendMessage(m_hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("typed earlier"));
        m_nBalance = SocketTesting::StartupBalance();
    }
    void TearDown() override
    {
        EXPECT_EQ(SocketTesting::StartupBalance(), m_nBalance);
        SocketTesting::SetHostEntry(std::nullopt);
        SocketTesting::FailHostName(false);
        SocketTesting::FailStartup(false);
        DestroyWindow(m_hCombo);
    }
    const CMemoryControl& Combo() const { return static_cast<const CMemoryControl&>(*AfxControlFromHandle(m_hCombo)); }

    CControlPoint m_controlPoint;
    HWND m_hCombo = nullptr;
    int m_nBalance = 0;
};

class LocalAddressListTest : public LocalAddressesTest, public testing::WithParamInterface<AddressCase> {
};

TEST_P(LocalAddressListTest, ListsSelectsAndReturnsTheFirst)
{
    const AddressCase& testCase = GetParam();
    SocketTesting::SetHostEntry(NetworkOrder(testCase.hostEntry));

    const CString first = m_controlPoint.FillLocalAddresses(m_hCombo);

    std::vector<CString> expected(testCase.list.begin(), testCase.list.end());
    EXPECT_EQ(Combo().Items(), expected);
    EXPECT_EQ(first, expected.empty() ? CString() : expected.front());
    EXPECT_EQ(Combo().Selection(), expected.empty() ? -1 : 0);
    EXPECT_EQ(Combo().GetText(), first);

    EXPECT_EQ(m_controlPoint.FillLocalAddresses(nullptr), first);
}

INSTANTIATE_TEST_SUITE_P(HostEntries, LocalAddressListTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& param) { return param.param.pszName; });

TEST_F(LocalAddressesTest, NameThatDoesNotResolveLeavesTheBoxAlone)
{
    SocketTesting::FailHostName(true);

    EXPECT_EQ(m_controlPoint.FillLocalAddresses(m_hCombo), "");
    EXPECT_EQ(Combo().Items(), std::vector<CString>{"typed earlier"});
}

TEST_F(LocalAddressesTest, SocketLibraryThatDoesNotStartLeavesTheBoxAlone)
{
    SocketTesting::SetHostEntry(NetworkOrder({"192.168.1.2"}));
    SocketTesting::FailStartup(true);

    EXPECT_EQ(m_controlPoint.FillLocalAddresses(m_hCombo), "");
    EXPECT_EQ(Combo().Items(), std::vector<CString>{"typed earlier"});
}

TEST_F(LocalAddressesTest, DestroyedBoxStillGivesTheFirstAddress)
{
    SocketTesting::SetHostEntry(NetworkOrder({"203.0.113.5", "10.0.0.3"}));
    DestroyWindow(m_hCombo);

    EXPECT_EQ(m_controlPoint.FillLocalAddresses(m_hCombo), "10.0.0.3");
    m_hCombo = nullptr;
}
} // namespace
