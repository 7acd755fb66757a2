// The ledger's clock decides which records are still in their lease, and each change is
// on disk before the next reader looks.
#include "control/mapping_ledger.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace fs = std::filesystem;

// 2026-12-17 10:15:00 UTC
constexpr std::int64_t kStart = 1797502500;

class MappingLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("velmora-ledger-test-" + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(m_folder));
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    CMappingLedger Ledger() { return CMappingLedger(m_folder / "mappings", [this] { return m_nNow; }); }

    static PcpMappingRecord Mapping(std::uint16_t nPort)
    {
        PcpMappingRecord record;
        record.strGateway = "192.168.1.1";
        record.strInternal = "192.168.1.20";
        record.nPort = nPort;
        record.nExternalPort = nPort;
        record.nonce = PcpNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        return record;
    }

    fs::path m_folder;
    std::int64_t m_nNow = kStart;
};

TEST_F(MappingLedgerTest, LeaseRunsByTheLedgersClock)
{
    Ledger().RememberMapping(Mapping(8499), 60);
    const auto kept = Ledger().FindMapping("192.168.1.1", 8499, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nExpiry, kStart + 60);

    m_nNow = kStart + 59;
    EXPECT_TRUE(Ledger().FindMapping("192.168.1.1", 8499, true));
    m_nNow = kStart + 60;
    EXPECT_FALSE(Ledger().FindMapping("192.168.1.1", 8499, true));
}

TEST_F(MappingLedgerTest, EachChangeIsSeenByTheNextLedger)
{
    Ledger().RememberMapping(Mapping(8499), 600);
    Ledger().RememberMapping(Mapping(8500), 600);
    PinholeRecord pinhole;
    pinhole.strRouter = "http://[2001:db8::1]:5000/ctl";
    pinhole.strInternal = "2001:db8::10";
    pinhole.nPort = 8499;
    pinhole.nPinholeId = 7;
    Ledger().RememberPinhole(pinhole, 600);
    Ledger().ForgetMapping("192.168.1.1", 8499, true);

    const MappingState state = Ledger().Records();
    ASSERT_EQ(state.mappings.size(), 1u);
    EXPECT_EQ(state.mappings.front().nPort, 8500);
    ASSERT_EQ(state.pinholes.size(), 1u);
    EXPECT_EQ(state.pinholes.front().nPinholeId, 7);

    Ledger().ForgetPinhole(pinhole.strRouter, 8499, true);
    EXPECT_TRUE(Ledger().Records().pinholes.empty());
}

} // namespace
