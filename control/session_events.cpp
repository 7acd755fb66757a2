#include "control/session_events.h"

#include <algorithm>

CSessionEvents::CSessionEvents(Handler handler) : m_handler(std::move(handler))
{
    m_afterDelivery = CEventLoop::AddAfterDelivery([this] { Drain(); });
}

CSessionEvents::~CSessionEvents()
{
    CEventLoop::RemoveAfterDelivery(m_afterDelivery);
}

void CSessionEvents::Discard(const void* pSource)
{
    const auto bFrom = [pSource](const SessionEvent& event) { return event.pSource == pSource; };
    for (std::deque<SessionEvent>& batch : m_batches)
        std::erase_if(batch, bFrom);
    std::erase_if(m_incoming, bFrom);
}

// Each drain takes what was told since as a batch of its own; a handler's calls that make a
// session tell more are drained before the rest of the batch, so the events come in the
// order they would have had each been handled the moment it was told.
void CSessionEvents::Drain()
{
    if (m_incoming.empty())
        return;
    const std::size_t nLevel = m_batches.size();
    m_batches.push_back(std::move(m_incoming));
    m_incoming.clear();
    while (!m_batches[nLevel].empty()) {
        const SessionEvent event = std::move(m_batches[nLevel].front());
        m_batches[nLevel].pop_front();
        m_handler(event);
        Drain();
    }
    m_batches.pop_back();
}

SessionEvent CSessionReport::Event(SessionEvent::Kind nKind) const
{
    SessionEvent event;
    event.nKind = nKind;
    event.pSource = m_pSource;
    return event;
}

void CSessionReport::Put(SessionEvent::Kind nKind, const CString& text)
{
    SessionEvent event = Event(nKind);
    event.strText = text;
    m_events.Put(std::move(event));
}

void CSessionReport::OnMappingGranted(const GrantedMapping& granted)
{
    SessionEvent event = Event(SessionEvent::Kind::MappingGranted);
    event.granted = granted;
    m_events.Put(std::move(event));
}

void CSessionReport::OnSessionEnded(bool bSucceeded)
{
    SessionEvent event = Event(SessionEvent::Kind::Ended);
    event.bSucceeded = bSucceeded;
    m_events.Put(std::move(event));
}

void CSessionReport::OnRouterDescribed(const DescribedRouter& router)
{
    SessionEvent event = Event(SessionEvent::Kind::RouterDescribed);
    event.router = router;
    m_events.Put(std::move(event));
}
