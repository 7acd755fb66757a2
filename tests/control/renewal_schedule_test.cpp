// Renewal waits at the extremes of what a router may grant: nothing may wrap, run early
// in a storm, or wait past a day.
#include "control/renewal_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct RenewalCase {
    std::uint32_t nLeaseSeconds;
    milliseconds expected;
};

const RenewalCase kRenewals[] = {
    {0, seconds(4)},
    {1, seconds(4)},
    {8, seconds(4)},
    {10, seconds(5)},
    {3600, seconds(1800)},
    {(1u << 31) / 1000, hours(24)},
    {172800, hours(24)},
    {4294967295u, hours(24)},
};

TEST(RenewalScheduleTest, HalfTheLeaseBetweenTheFloorAndADay)
{
    for (const RenewalCase& renewal : kRenewals) {
        EXPECT_EQ(RenewalDelay(renewal.nLeaseSeconds), renewal.expected) << renewal.nLeaseSeconds;
        EXPECT_GT(TimerMilliseconds(RenewalDelay(renewal.nLeaseSeconds)), 0) << renewal.nLeaseSeconds;
    }
}

TEST(RenewalScheduleTest, RetriesDoubleWithinWhatIsLeft)
{
    EXPECT_EQ(RetryDelay(1, hours(1)), seconds(4));
    EXPECT_EQ(RetryDelay(2, hours(1)), seconds(8));
    EXPECT_EQ(RetryDelay(7, hours(1)), seconds(256));
    EXPECT_EQ(RetryDelay(1000, hours(1)), seconds(256));
    EXPECT_EQ(RetryDelay(7, seconds(100)), seconds(50));
    EXPECT_EQ(RetryDelay(3, seconds(2)), seconds(4));
    EXPECT_EQ(RetryDelay(3, -seconds(10)), seconds(4));
}

// An unanswered kept mapping is tried again soon, but never less than once a check interval.
TEST(RenewalScheduleTest, KeptRetriesDoubleUpToTheCheckInterval)
{
    EXPECT_EQ(KeptRetryDelay(1, seconds(60)), seconds(4));
    EXPECT_EQ(KeptRetryDelay(4, seconds(60)), seconds(32));
    EXPECT_EQ(KeptRetryDelay(5, seconds(60)), seconds(60));
    EXPECT_EQ(KeptRetryDelay(1000, seconds(60)), seconds(60));
    EXPECT_EQ(KeptRetryDelay(1, milliseconds(200)), milliseconds(200));
}

TEST(RenewalScheduleTest, TimerWaitsNeverWrapOrGoNegative)
{
    EXPECT_EQ(TimerMilliseconds(-seconds(5)), 0);
    EXPECT_EQ(TimerMilliseconds(milliseconds(1500)), 1500);
    EXPECT_EQ(TimerMilliseconds(hours(24 * 365 * 100)), 86400000);
    EXPECT_EQ(TimerMilliseconds(std::chrono::steady_clock::duration::max()), 86400000);
}

} // namespace
