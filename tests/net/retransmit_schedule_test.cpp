// The repeat schedules of PCP and NAT-PMP: each wait in turn, with RAND fixed, and when
// NAT-PMP gives up.
#include "net/retransmit_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
// Hands out the draws in turn, the last one again once they run out.
CRetransmitSchedule::RandomSource Draws(std::vector<double> draws)
{
    return [draws, nNext = std::size_t{0}]() mutable { return draws[std::min(nNext++, draws.size() - 1)]; };
}

// The first wait, then each repeat's, as the schedule gives them.
std::vector<std::optional<int>> Waits(CRetransmitSchedule schedule, std::size_t nRepeats)
{
    std::vector<std::optional<int>> waits{schedule.FirstWaitMs()};
    for (std::size_t i = 0; i < nRepeats; ++i)
        waits.push_back(schedule.RepeatWaitMs());
    return waits;
}

struct ScheduleCase {
    const char* pszName;
    std::function<CRetransmitSchedule()> make;
    std::vector<std::optional<int>> waits;
};

class ScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, WaitsInTurn)
{
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(Waits(c.make(), c.waits.size() - 1), c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc, ScheduleTest,
    testing::Values(
        // IRT 3 s doubling up to MRT 1024 s, where it stays: PCP never gives up.
        ScheduleCase{"PcpWithoutSpread", [] { return CRetransmitSchedule::Pcp(Draws({0})); },
                     {3000, 6000, 12000, 24000, 48000, 96000, 192000, 384000, 768000, 1024000, 1024000, 1024000}},
        // The first wait is spread too, and the spread stays within a tenth of MRT at the top.
        ScheduleCase{"PcpAtTheTopOfItsSpread", [] { return CRetransmitSchedule::Pcp(Draws({0.1})); },
                     {3300, 7260, 15972, 35138, 77304, 170070, 374154, 823138, 1126400, 1126400}},
        ScheduleCase{"PcpAtTheBottomOfItsSpread", [] { return CRetransmitSchedule::Pcp(Draws({-0.1})); },
                     {2700, 4860, 8748, 15746, 28344, 51018, 91833, 165299, 297539, 535570, 921600, 921600}},
        // RTprev is the wait as spread: a wait drawn long makes the next one twice as long.
        ScheduleCase{"PcpDoublesTheSpreadWait", [] { return CRetransmitSchedule::Pcp(Draws({0.1, 0, -0.1, 0})); },
                     {3300, 6600, 11880, 23760}},
        // 250 ms doubling, nine sends in all; after the ninth's 64 s nothing more.
        ScheduleCase{"NatPmpGivesUpAfterNineSends", [] { return CRetransmitSchedule::NatPmp(); },
                     {250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, std::nullopt, std::nullopt}}),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(ScheduleTest, StartsOverWithEachFirstSend)
{
    CRetransmitSchedule schedule = CRetransmitSchedule::NatPmp();
    schedule.FirstWaitMs();
    for (int i = 0; i < 8; ++i)
        schedule.RepeatWaitMs();
    ASSERT_EQ(schedule.RepeatWaitMs(), std::nullopt);

    EXPECT_EQ(schedule.FirstWaitMs(), 250);
    EXPECT_EQ(schedule.RepeatWaitMs(), 500);
}

TEST(ScheduleTest, TheSystemsSpreadStaysWithinATenth)
{
    CRetransmitSchedule schedule = CRetransmitSchedule::Pcp();
    bool bSpread = false;
    for (int i = 0; i < 200; ++i) {
        const int nWaitMs = schedule.FirstWaitMs();
        EXPECT_GE(nWaitMs, 2700);
        EXPECT_LE(nWaitMs, 3300);
        bSpread = bSpread || nWaitMs != 3000;
    }
    EXPECT_TRUE(bSpread);
}
} // namespace
