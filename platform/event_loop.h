// The one-thread event dispatcher the sockets and timers report through, and its poll()
// form. Each watch and timer has an identity that Unwatch or CancelTimer retires; the
// loop checks it just before every delivery, so a handler may close or replace any
// socket or timer, its own included.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

// What a loop reports about a watched socket. A loop that polls knows only that the
// socket is readable or writable; the Windows loop names the WinSock event instead, which
// the system reports once, when it happens, with its error.
enum class SocketEvent { Readable, Writable, Read, Write, Accept, Connect, Close };

class CEventSink {
public:
    // nError is a WSA code; readiness always comes with 0.
    virtual void OnSocketEvent(SocketEvent event, int nError) = 0;

protected:
    ~CEventSink() = default;
};

class CTimerSink {
public:
    virtual void OnTimer() = 0;

protected:
    ~CTimerSink() = default;
};

class CEventLoop {
public:
    using WatchId = std::uint64_t;
    using TimerId = std::uint64_t;

    virtual ~CEventLoop() = default;

    virtual WatchId Watch(int fd, CEventSink* pSink) = 0;
    virtual void SetInterest(WatchId id, bool bRead, bool bWrite) = 0;
    // After this returns, no event of the watch reaches its sink, pending or not.
    virtual void Unwatch(WatchId id) = 0;

    // Calls pSink->OnTimer() once, nMilliseconds from now, on the loop's thread.
    virtual TimerId StartTimer(int nMilliseconds, CTimerSink* pSink) = 0;
    // After this returns the timer never fires, even when it was already due.
    virtual void CancelTimer(TimerId id) = 0;

    // The loop the sockets register with; a poll() loop unless a front end installs its own.
    static CEventLoop& Current();
    static void SetCurrent(CEventLoop* pLoop);

    // Work that follows every delivery, before the next one: a driver taking what its parts
    // reported while they handled the event, once they are off the stack.
    using AfterDeliveryId = std::uint64_t;
    static AfterDeliveryId AddAfterDelivery(std::function<void()> work);
    static void RemoveAfterDelivery(AfterDeliveryId id);
    // Every loop calls this once a socket event or a timer has been delivered.
    static void Delivered();
};

#ifdef _WIN32
#include "platform/win32/message_loop.h"
#else
class CPollEventLoop : public CEventLoop {
public:
    WatchId Watch(int fd, CEventSink* pSink) override;
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;
    TimerId StartTimer(int nMilliseconds, CTimerSink* pSink) override;
    void CancelTimer(TimerId id) override;

    // Waits at most nTimeoutMs (negative: without limit) for ready sockets and due
    // timers and delivers their events. Returns false when nothing was delivered.
    bool RunOnce(int nTimeoutMs);
    // Delivers events until bDone() holds or nTimeoutMs has passed; returns bDone().
    bool RunUntil(const std::function<bool()>& bDone, int nTimeoutMs);

    // For tests whose peers all live on this loop: a turn that finds no socket ready
    // within kIdlePollMs moves the clocks (AdvanceClocks) on to the next timer, or to the
    // end of the turn's timeout when that comes first, instead of sleeping; so the
    // engine's waits keep their order and take no real time, and the timeouts given to
    // RunOnce and RunUntil count the skipped time too. Only a turn without timeout and
    // without timer still waits for real.
    void SkipIdleTime(bool bSkip) { m_bSkipIdleTime = bSkip; }
    bool SkipsIdleTime() const { return m_bSkipIdleTime; }
    // Long enough for loopback data already sent to be ready, short beside any timer.
    static constexpr int kIdlePollMs = 1;

    std::size_t WatchCount() const { return m_watches.size(); }
    std::size_t TimerCount() const { return m_timers.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer_ {
        Clock::time_point due;
        CTimerSink* pSink;
    };
    int WaitFor(int nTimeoutMs) const;
    bool FireDueTimers();
    Clock::time_point NextDue() const;
    // Moves the clocks to the next timer, at most to limit; true when a timer then fired.
    bool SkipIdleTimeTo(Clock::time_point limit);

    struct Watch_ {
        int fd;
        CEventSink* pSink;
        bool bRead;
        bool bWrite;
    };
    std::map<WatchId, Watch_> m_watches;
    std::map<TimerId, Timer_> m_timers;
    // Watches and timers share one sequence, so no identity is ever reused.
    std::uint64_t m_nextId = 1;
    bool m_bSkipIdleTime = false;
};
#endif
