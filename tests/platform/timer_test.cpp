// The poll loop's one-shot timers keep the same rule as its socket watches: a timer
// fires once, in order of its due time, and never after it was cancelled, not even
// when it was already due in the same round.
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
class CRecordingTimer : public CTimerSink {
public:
    CRecordingTimer(std::vector<int>& fired, int nName) : m_fired(fired), m_nName(nName) {}
    void OnTimer() override
    {
        m_fired.push_back(m_nName);
        if (m_onTimer)
            m_onTimer();
    }

    std::function<void()> m_onTimer;

private:
    std::vector<int>& m_fired;
    int m_nName;
};

TEST(PollTimerTest, FiresOnceAfterItsTimeAndIsGone)
{
    CPollEventLoop loop;
    std::vector<int> fired;
    CRecordingTimer timer(fired, 1);
    loop.StartTimer(20, &timer);

    EXPECT_FALSE(loop.RunOnce(0));
    EXPECT_TRUE(loop.RunUntil([&] { return !fired.empty(); }, 2000));
    loop.RunOnce(30);

    EXPECT_EQ(fired, std::vector<int>{1});
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(PollTimerTest, WaitEndsAtTheTimerNotAtTheLongerTimeout)
{
    CPollEventLoop loop;
    std::vector<int> fired;
    CRecordingTimer timer(fired, 1);
    loop.StartTimer(10, &timer);

    // Without the timer this would wait the whole minute.
    EXPECT_TRUE(loop.RunOnce(60000));
    EXPECT_EQ(fired, std::vector<int>{1});
}

TEST(PollTimerTest, CancelledTimerNeverFires)
{
    CPollEventLoop loop;
    std::vector<int> fired;
    CRecordingTimer timer(fired, 1);
    loop.CancelTimer(loop.StartTimer(5, &timer));

    loop.RunOnce(30);
    EXPECT_TRUE(fired.empty());
}

TEST(PollTimerTest, TimerCancelledByAnEarlierOneDueInTheSameRoundStaysSilent)
{
    CPollEventLoop loop;
    std::vector<int> fired;
    CRecordingTimer first(fired, 1);
    CRecordingTimer second(fired, 2);
    loop.StartTimer(0, &first);
    const CEventLoop::TimerId secondId = loop.StartTimer(0, &second);
    first.m_onTimer = [&] { loop.CancelTimer(secondId); };

    loop.RunOnce(20);
    loop.RunOnce(20);
    EXPECT_EQ(fired, std::vector<int>{1});
}

TEST(PollTimerTest, HandlerMayStartItsSuccessor)
{
    CPollEventLoop loop;
    std::vector<int> fired;
    CRecordingTimer first(fired, 1);
    CRecordingTimer second(fired, 2);
    first.m_onTimer = [&] { loop.StartTimer(0, &second); };
    loop.StartTimer(0, &first);

    EXPECT_TRUE(loop.RunUntil([&] { return fired.size() == 2; }, 2000));
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}
} // namespace
