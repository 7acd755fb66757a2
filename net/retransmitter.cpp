#include "net/retransmitter.h"

#include <utility>

void CRetransmitter::Start(CRetransmitSchedule schedule)
{
    m_schedule = std::move(schedule);
    m_send();
    m_wait.Start(m_schedule->FirstWaitMs());
}

void CRetransmitter::OnWaitOver()
{
    if (const auto nWaitMs = m_schedule->RepeatWaitMs()) {
        m_send();
        m_wait.Start(*nWaitMs);
    }
}
