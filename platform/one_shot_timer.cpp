#include "platform/one_shot_timer.h"

void COneShotTimer::Start(int nMilliseconds)
{
    Cancel();
    m_pLoop = &CEventLoop::Current();
    m_id = m_pLoop->StartTimer(nMilliseconds, this);
}

void COneShotTimer::Cancel()
{
    if (m_pLoop == nullptr)
        return;
    m_pLoop->CancelTimer(m_id);
    m_pLoop = nullptr;
    m_id = 0;
}

void COneShotTimer::OnTimer()
{
    // Spent before the call, so the call may start the timer again.
    m_pLoop = nullptr;
    m_id = 0;
    m_onFire();
}
