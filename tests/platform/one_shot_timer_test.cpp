// COneShotTimer on the poll() loop: started again, cancelled or destroyed, it forgets
// its earlier call; from its own call it may start itself again.
#include "platform/event_loop.h"
#include "platform/one_shot_timer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// Runs timers on a poll loop that the fixture makes current before each test and withdraws after
// it, and counts their calls in a captured integer. RunFor gives the loop a condition that never
// holds, so it runs its full time and an unwanted call has had its chance to come.
class OneShotTimerTest : public testing::Test {
protected:
    void SetUp() override { CEventLoop::SetCurrent(&m_loop); }
    void TearDown() override { CEventLoop::SetCurrent(nullptr); }
    void RunFor(int nMilliseconds) { m_loop.RunUntil([] { return false; }, nMilliseconds); }

    CPollEventLoop m_loop;
};

TEST_F(OneShotTimerTest, StartedAgainForgetsItsEarlierCall)
{
    int nFired = 0;
    COneShotTimer timer([&] { ++nFired; });
    timer.Start(10);
    timer.Start(60);

    // At 35 ms the first start's 10 ms are over and the second's 60 are not, so a count of 0 shows
    // that the earlier call was dropped.
    RunFor(35);
    EXPECT_EQ(nFired, 0);
    EXPECT_TRUE(timer.IsPending());

    RunFor(60);
    EXPECT_EQ(nFired, 1);
    EXPECT_FALSE(timer.IsPending());
}

TEST_F(OneShotTimerTest, CancelledOrDestroyedNeverCalls)
{
    int nFired = 0;
    COneShotTimer cancelled([&] { ++nFired; });
    cancelled.Start(0);
    cancelled.Cancel();
    {
        COneShotTimer destroyed([&] { ++nFired; });
        destroyed.Start(0);
    }

    RunFor(20);

    EXPECT_EQ(nFired, 0);
    EXPECT_EQ(m_loop.TimerCount(), 0u);
}

TEST_F(OneShotTimerTest, MayStartItselfAgainFromItsCall)
{
    int nFired = 0;
    COneShotTimer* pTimer = nullptr;
    COneShotTimer timer([&] {
        if (++nFired < 3)
            pTimer->Start(0);
    });
    pTimer = &timer;
    timer.Start(0);

    RunFor(40);

    EXPECT_EQ(nFired, 3);
}
} // namespace
