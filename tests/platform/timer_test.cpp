// The poll loop's one-shot timers keep the same rule as its socket watches: a timer
// fires once, in order of its due time, and never after it was cancelled, not even
// when it was already due in the same round.
#include "platform/clock.h"
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// The tests' loop that skips its idle time: the clocks jump to each timer in turn, so
// waits of seconds keep their order, and what a socket already holds comes first.
class SkippedIdleTimeTest : public testing::Test, protected CEventSink {
protected:
    SkippedIdleTimeTest() { m_loop.SkipIdleTime(true); }

    std::chrono::milliseconds Passed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - m_started);
    }

    void OnSocketEvent(SocketEvent, int) override { ++m_nReadable; }

    CPollEventLoop m_loop;
    const std::chrono::steady_clock::time_point m_started = SteadyNow();
    int m_nReadable = 0;
};

TEST_F(SkippedIdleTimeTest, TimersFireInTheOrderOfTheirDueTimesEachAtItsTime)
{
    std::vector<int> fired;
    std::vector<std::chrono::milliseconds> firedAt;
    std::vector<std::unique_ptr<CRecordingTimer>> timers;
    for (const int nMs : {4000, 1000, 30000, 2000}) {
        timers.push_back(std::make_unique<CRecordingTimer>(fired, nMs));
        timers.back()->m_onTimer = [&] { firedAt.push_back(Passed()); };
        m_loop.StartTimer(nMs, timers.back().get());
    }

    ASSERT_TRUE(m_loop.RunUntil([&] { return fired.size() == 4; }, 60000));

    EXPECT_EQ(fired, (std::vector<int>{1000, 2000, 4000, 30000}));
    for (std::size_t i = 0; i < fired.size(); ++i)
        EXPECT_GE(firedAt[i], std::chrono::milliseconds(fired[i])) << fired[i];
}

TEST_F(SkippedIdleTimeTest, TheTimeoutCountsTheSkippedTimeAndAZeroOneSkipsNothing)
{
    std::vector<int> fired;
    CRecordingTimer timer(fired, 1);
    m_loop.StartTimer(60000, &timer);

    EXPECT_FALSE(m_loop.RunOnce(0));
    EXPECT_LT(Passed(), std::chrono::seconds(60));
    EXPECT_FALSE(m_loop.RunUntil([] { return false; }, 30000));

    EXPECT_TRUE(fired.empty());
    EXPECT_GE(Passed(), std::chrono::seconds(30));
    EXPECT_LT(Passed(), std::chrono::seconds(60));
    EXPECT_TRUE(m_loop.RunOnce(-1));
    EXPECT_EQ(fired, std::vector<int>{1});
}

TEST_F(SkippedIdleTimeTest, DataAlreadySentComesBeforeTheClockMoves)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::vector<int> fired;
    CRecordingTimer timer(fired, 1);
    m_loop.StartTimer(5000, &timer);
    const CEventLoop::WatchId id = m_loop.Watch(fds[1], this);
    m_loop.SetInterest(id, true, false);
    ASSERT_EQ(::write(fds[0], "x", 1), 1);

    EXPECT_TRUE(m_loop.RunOnce(-1));

    EXPECT_EQ(m_nReadable, 1);
    EXPECT_TRUE(fired.empty());
    EXPECT_LT(Passed(), std::chrono::seconds(5));
    m_loop.Unwatch(id);
    ::close(fds[0]);
    ::close(fds[1]);
}
#endif
} // namespace
