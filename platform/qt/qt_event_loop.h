// CQtEventLoop: the socket and timer dispatcher on Qt's own event loop, one
// QSocketNotifier per direction of each watched socket and one QTimer per timer.
#pragma once

#include "platform/event_loop.h"

#include <map>

class QSocketNotifier;
class QTimer;

class CQtEventLoop : public CEventLoop {
public:
    CQtEventLoop() = default;
    CQtEventLoop(const CQtEventLoop&) = delete;
    CQtEventLoop& operator=(const CQtEventLoop&) = delete;
    ~CQtEventLoop() override;

    WatchId Watch(int fd, CEventSink* pSink) override;
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;
    TimerId StartTimer(int nMilliseconds, CTimerSink* pSink) override;
    void CancelTimer(TimerId id) override;

    std::size_t WatchCount() const { return m_watches.size(); }
    std::size_t TimerCount() const { return m_timers.size(); }

private:
    struct CWatch {
        CEventSink* pSink;
        QSocketNotifier* pRead;
        QSocketNotifier* pWrite;
    };

    struct CTimer {
        CTimerSink* pSink;
        QTimer* pTimer;
    };

    void Deliver(WatchId id, bool bRead);
    void Fire(TimerId id);

    std::map<WatchId, CWatch> m_watches;
    std::map<TimerId, CTimer> m_timers;
    // Watches and timers share one sequence, so no identity is ever reused.
    std::uint64_t m_nextId = 1;
};
