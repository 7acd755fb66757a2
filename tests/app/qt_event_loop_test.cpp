// CQtEventLoop keeps the event loop's contract on QSocketNotifier and QTimer: events
// reach only live watches with interest, and only timers not cancelled, even when they
// were already pending.
#include "platform/one_shot_timer.h"
#include "platform/qt/qt_event_loop.h"
#include "tests/app/qt_wait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// Runs an event loop on real socket pairs and short timers and counts what reaches the sinks. A
// test registers a sink and lets Qt's loop run through WaitFor until a count moves; most then call
// DrainQtEvents, so that a surplus event would show before the final count is checked. Some sinks
// carry a callback that retires watches or cancels timers from inside a delivery, which is how the
// tests reach events already pending. Sinks are passed as bare pointers, so each has to outlive
// its watch or timer.
class CRecordingSink : public CEventSink {
public:
    void OnSocketEvent(SocketEvent event, int) override
    {
        if (event == SocketEvent::Writable) {
            ++m_nWritable;
            return;
        }
        ++m_nReadable;
        if (m_onReadable)
            m_onReadable();
    }

    int m_nReadable = 0;
    int m_nWritable = 0;
    std::function<void()> m_onReadable;
};

// A connected pair of local sockets; writing to one end makes the other readable.
struct CSocketPair {
    CSocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~CSocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void MakeReadable() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    int Watched() const { return fds[0]; }

    int fds[2] = {-1, -1};
};

TEST(QtEventLoopTest, DeliversReadAndWriteOnlyWithInterest)
{
    CQtEventLoop loop;
    CSocketPair pair;
    CRecordingSink sink;
    const auto id = loop.Watch(pair.Watched(), &sink);
    pair.MakeReadable();

    // The byte is already there, but a new watch has no interest yet, so nothing may arrive.
    DrainQtEvents();
    EXPECT_EQ(sink.m_nReadable, 0);

    loop.SetInterest(id, true, false);
    EXPECT_TRUE(WaitFor([&] { return sink.m_nReadable > 0; }));
    EXPECT_EQ(sink.m_nWritable, 0);

    loop.SetInterest(id, false, true);
    // The byte is never read, so the socket stays readable; an unchanged count shows that dropping
    // read interest is what stops the events.
    const int nReadable = sink.m_nReadable;
    EXPECT_TRUE(WaitFor([&] { return sink.m_nWritable > 0; }));
    EXPECT_EQ(sink.m_nReadable, nReadable);
    // Locals are destroyed in reverse order, sink and sockets before the loop, so the watch is
    // retired while both still exist.
    loop.Unwatch(id);
}

TEST(QtEventLoopTest, AHandlerThatRetiresAnotherPendingWatchStopsItsEvent)
{
    CQtEventLoop loop;
    CSocketPair first;
    CSocketPair second;
    CRecordingSink firstSink;
    CRecordingSink secondSink;
    const auto firstId = loop.Watch(first.Watched(), &firstSink);
    const auto secondId = loop.Watch(second.Watched(), &secondSink);
    // Whichever comes first closes both, as a handler that replaces another socket does.
    const auto retireBoth = [&] {
        loop.Unwatch(firstId);
        loop.Unwatch(secondId);
    };
    firstSink.m_onReadable = retireBoth;
    secondSink.m_onReadable = retireBoth;
    loop.SetInterest(firstId, true, false);
    loop.SetInterest(secondId, true, false);
    // Both are readable before the loop runs, so both events are pending together.
    first.MakeReadable();
    second.MakeReadable();

    EXPECT_TRUE(WaitFor([&] { return firstSink.m_nReadable + secondSink.m_nReadable > 0; }));
    DrainQtEvents();
    // The first handler to run counts 1 and retires both watches, so the sum is 1 + 0 or 0 + 1, in
    // either order.
    EXPECT_EQ(firstSink.m_nReadable + secondSink.m_nReadable, 1);
    EXPECT_EQ(loop.WatchCount(), 0u);
}

TEST(QtEventLoopTest, AHandlerMayRetireItsOwnWatchAndWatchAgain)
{
    CQtEventLoop loop;
    CSocketPair pair;
    CRecordingSink sink;
    CEventLoop::WatchId id = loop.Watch(pair.Watched(), &sink);
    // The notifier delivering this event is retired under its own feet, as a socket
    // that closes itself from its handler does.
    sink.m_onReadable = [&] {
        // Delivery 1 retires the watch and opens a new one; the byte is still unread, so delivery
        // 2 follows and retires that one for good, leaving no watch.
        loop.Unwatch(id);
        if (sink.m_nReadable == 1) {
            id = loop.Watch(pair.Watched(), &sink);
            loop.SetInterest(id, true, false);
        }
    };
    loop.SetInterest(id, true, false);
    pair.MakeReadable();

    EXPECT_TRUE(WaitFor([&] { return sink.m_nReadable == 2; }));
    DrainQtEvents();
    EXPECT_EQ(sink.m_nReadable, 2);
    EXPECT_EQ(loop.WatchCount(), 0u);
}

class CCountingTimerSink : public CTimerSink {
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

TEST(QtEventLoopTest, AHandlerMayCancelAnotherTimerThatIsAlreadyDue)
{
    CQtEventLoop loop;
    CCountingTimerSink first;
    CCountingTimerSink second;
    const auto firstId = loop.StartTimer(0, &first);
    const auto secondId = loop.StartTimer(0, &second);
    first.m_onTimer = [&] { loop.CancelTimer(secondId); };
    second.m_onTimer = [&] { loop.CancelTimer(firstId); };

    EXPECT_TRUE(WaitFor([&] { return first.m_nFired + second.m_nFired > 0; }));
    DrainQtEvents();

    EXPECT_EQ(first.m_nFired + second.m_nFired, 1);
}

TEST(QtEventLoopTest, OneShotStartedAgainForgetsItsEarlierCall)
{
    CQtEventLoop loop;
    CEventLoop* pEarlier = &CEventLoop::Current();
    // COneShotTimer is given no loop, so the loop under test is made the current one, and the
    // earlier one is put back before this one is destroyed.
    CEventLoop::SetCurrent(&loop);
    int nFired = 0;
    {
        COneShotTimer timer([&] { ++nFired; });
        timer.Start(0);
        // Replaces the call due at once: had the zero delay survived, the drain below would run it
        // and nFired would be 1.
        timer.Start(30);
        DrainQtEvents();
        EXPECT_EQ(nFired, 0);
        EXPECT_TRUE(WaitFor([&] { return nFired > 0; }));
        DrainQtEvents();
        EXPECT_EQ(nFired, 1);
        // Left pending when the scope ends; the destructor has to drop it, or nFired would reach
        // 2.
        timer.Start(0);
    }
    DrainQtEvents();
    EXPECT_EQ(nFired, 1);
    CEventLoop::SetCurrent(pEarlier);
}
} // namespace

namespace {
class CCountingTimer : public CTimerSink {
public:
    void OnTimer() override { ++m_nFired; }
    int m_nFired = 0;
};

TEST(QtEventLoopTest, TimerFiresOnceOnQtsLoop)
{
    CQtEventLoop loop;
    CCountingTimer timer;
    loop.StartTimer(10, &timer);

    EXPECT_TRUE(WaitFor([&] { return timer.m_nFired > 0; }));
    DrainQtEvents();
    EXPECT_EQ(timer.m_nFired, 1);
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(QtEventLoopTest, CancelledTimerNeverFiresEvenWhenDue)
{
    CQtEventLoop loop;
    CCountingTimer timer;
    const CEventLoop::TimerId id = loop.StartTimer(0, &timer);
    loop.CancelTimer(id);

    CCountingTimer later;
    // Waiting on a later timer gives the cancelled one, due 30 ms earlier, ample time to show
    // itself.
    loop.StartTimer(30, &later);
    EXPECT_TRUE(WaitFor([&] { return later.m_nFired > 0; }));
    DrainQtEvents();
    EXPECT_EQ(timer.m_nFired, 0);
}
} // namespace
