// COneShotTimer: at most one pending call on the current event loop. Starting it again,
// cancelling it or destroying it retires the pending call, so a timer that belongs to
// something since replaced never fires.
#pragma once

#include "platform/event_loop.h"

#include <functional>

class COneShotTimer : private CTimerSink {
public:
    explicit COneShotTimer(std::function<void()> onFire) : m_onFire(std::move(onFire)) {}
    ~COneShotTimer() { Cancel(); }
    COneShotTimer(const COneShotTimer&) = delete;
    COneShotTimer& operator=(const COneShotTimer&) = delete;

    void Start(int nMilliseconds);
    void Cancel();
    bool IsPending() const { return m_pLoop != nullptr; }

private:
    void OnTimer() override;

    std::function<void()> m_onFire;
    // The loop the pending call was started on; null when none is pending.
    CEventLoop* m_pLoop = nullptr;
    CEventLoop::TimerId m_id = 0;
};
