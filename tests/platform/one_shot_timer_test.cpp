// Timers on the poll() loop: a cancelled timer never fires, even once it is due; a
// handler may cancel another due timer; a one-shot timer started again, or destroyed,
// forgets its earlier call.
#include "platform/event_loop.h"
#include "platform/one_shot_timer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
class CCountingSink : public CTimerSink {
public:
    void OnTimer() override
    {
        ++m_nFired;
        if (m_onTimer)
            m_onTimer();
    }
    int m_nFired = 0;
    std::function<void()> m_onTimer;
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override { CEventLoop::SetCurrent(&m_loop); }
    void TearDown() override { CEventLoop::SetCurrent(nullptr); }
    void RunFor(int nMilliseconds) { m_loop.RunUntil([] { return false; }, nMilliseconds); }

    CPollEventLoop m_loop;
};

TEST_F(TimerTest, FiresOnceWhenDueAndNeverWhenCancelled)
{
    CCountingSink fired;
    CCountingSink cancelled;
    m_loop.StartTimer(5, &fired);
    m_loop.CancelTimer(m_loop.StartTimer(5, &cancelled));

    RunFor(40);

    EXPECT_EQ(fired.m_nFired, 1);
    EXPECT_EQ(cancelled.m_nFired, 0);
    EXPECT_EQ(m_loop.TimerCount(), 0u);
}

TEST_F(TimerTest, AHandlerMayCancelAnotherTimerThatIsAlreadyDue)
{
    CCountingSink first;
    CCountingSink second;
    CEventLoop::TimerId firstId = m_loop.StartTimer(0, &first);
    CEventLoop::TimerId secondId = m_loop.StartTimer(0, &second);
    first.m_onTimer = [&] { m_loop.CancelTimer(secondId); };
    second.m_onTimer = [&] { m_loop.CancelTimer(firstId); };

    RunFor(20);

    EXPECT_EQ(first.m_nFired + second.m_nFired, 1);
}

TEST_F(TimerTest, OneShotStartedAgainForgetsItsEarlierCall)
{
    int nFired = 0;
    COneShotTimer timer([&] { ++nFired; });
    timer.Start(10);
    timer.Start(60);

    RunFor(35);
    EXPECT_EQ(nFired, 0);
    EXPECT_TRUE(timer.IsPending());

    RunFor(60);
    EXPECT_EQ(nFired, 1);
    EXPECT_FALSE(timer.IsPending());
}

TEST_F(TimerTest, OneShotCancelledOrDestroyedNeverCalls)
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

TEST_F(TimerTest, OneShotMayStartItselfAgainFromItsCall)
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
