#include "platform/event_loop.h"

#include "platform/clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

CEventLoop::WatchId CPollEventLoop::Watch(int fd, CEventSink* pSink)
{
    const WatchId id = m_nextId++;
    m_watches[id] = Watch_{fd, pSink, false, false};
    return id;
}

void CPollEventLoop::SetInterest(WatchId id, bool bRead, bool bWrite)
{
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    it->second.bRead = bRead;
    it->second.bWrite = bWrite;
}

void CPollEventLoop::Unwatch(WatchId id)
{
    m_watches.erase(id);
}

CEventLoop::TimerId CPollEventLoop::StartTimer(int nMilliseconds, CTimerSink* pSink)
{
    const TimerId id = m_nextId++;
    m_timers[id] = Timer_{SteadyNow() + std::chrono::milliseconds(nMilliseconds), pSink};
    return id;
}

void CPollEventLoop::CancelTimer(TimerId id)
{
    m_timers.erase(id);
}

CPollEventLoop::Clock::time_point CPollEventLoop::NextDue() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const auto& entry : m_timers)
        next = std::min(next, entry.second.due);
    return next;
}

int CPollEventLoop::WaitFor(int nTimeoutMs) const
{
    if (m_timers.empty())
        return nTimeoutMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(NextDue() - SteadyNow()).count();
    const int nUntilTimer = static_cast<int>(std::max<long long>(0, left));
    return nTimeoutMs < 0 ? nUntilTimer : std::min(nTimeoutMs, nUntilTimer);
}

bool CPollEventLoop::FireDueTimers()
{
    const auto now = SteadyNow();
    std::vector<TimerId> due;
    for (const auto& [id, timer] : m_timers) {
        if (timer.due <= now)
            due.push_back(id);
    }
    for (const TimerId id : due) {
        // An earlier timer's handler may have cancelled this one.
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            continue;
        CTimerSink* pSink = it->second.pSink;
        m_timers.erase(it);
        pSink->OnTimer();
        Delivered();
    }
    return !due.empty();
}

bool CPollEventLoop::SkipIdleTimeTo(Clock::time_point limit)
{
    const auto now = SteadyNow();
    const auto target = std::min(NextDue(), limit);
    if (target > now)
        AdvanceClocks(target - now);
    return FireDueTimers();
}

bool CPollEventLoop::RunOnce(int nTimeoutMs)
{
    const auto started = SteadyNow();
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    for (const auto& [id, watch] : m_watches) {
        if (!watch.bRead && !watch.bWrite)
            continue;
        short events = 0;
        if (watch.bRead)
            events |= POLLIN;
        if (watch.bWrite)
            events |= POLLOUT;
        fds.push_back(pollfd{watch.fd, events, 0});
        ids.push_back(id);
    }
    // With nothing to watch this simply waits out the time, as a real loop would. One
    // that skips its idle time waits only for what loopback still carries, unless nothing
    // at all could end the wait.
    int nWaitMs = WaitFor(nTimeoutMs);
    const bool bSkip = m_bSkipIdleTime && (nWaitMs < 0 ? !m_timers.empty() : nWaitMs > kIdlePollMs);
    if (bSkip)
        nWaitMs = kIdlePollMs;
    const int nReady = ::poll(fds.data(), fds.size(), nWaitMs);
    bool bDelivered = FireDueTimers();
    if (nReady <= 0) {
        if (bSkip && !bDelivered) {
            const auto limit = nTimeoutMs < 0 ? Clock::time_point::max()
                                              : started + std::chrono::milliseconds(nTimeoutMs);
            bDelivered = SkipIdleTimeTo(limit);
        }
        return bDelivered;
    }

    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (!revents)
            continue;
        const bool bFailure = (revents & (POLLERR | POLLHUP)) != 0;
        // Re-read the watch before each delivery: an earlier handler, or a timer that
        // fired just before, may have retired it.
        auto it = m_watches.find(ids[i]);
        if (it != m_watches.end() && it->second.bRead && ((revents & POLLIN) || bFailure)) {
            it->second.pSink->OnSocketEvent(SocketEvent::Readable, 0);
            Delivered();
            bDelivered = true;
        }
        it = m_watches.find(ids[i]);
        if (it != m_watches.end() && it->second.bWrite && ((revents & POLLOUT) || bFailure)) {
            it->second.pSink->OnSocketEvent(SocketEvent::Writable, 0);
            Delivered();
            bDelivered = true;
        }
    }
    return bDelivered;
}

bool CPollEventLoop::RunUntil(const std::function<bool()>& bDone, int nTimeoutMs)
{
    const auto deadline = SteadyNow() + std::chrono::milliseconds(nTimeoutMs);
    while (!bDone()) {
        const auto now = SteadyNow();
        if (now >= deadline)
            return bDone();
        // Rounded up: a loop that skips its idle time then reaches the deadline itself.
        RunOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
    return true;
}
