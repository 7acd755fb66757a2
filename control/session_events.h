// What the sessions tell the command that runs them, as values. A session puts each event
// in the queue and goes on; the control point takes them once the session is off the stack
// (after each delivery of the event loop, and after each call it made into a session), so
// nothing a session reports acts on that session from within its own handler.
#pragma once

#include "control/port_mapping_session.h"
#include "platform/event_loop.h"
#include "platform/string.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct SessionEvent {
    enum class Kind {
        Line,      // a line appended to the command's log
        FirstLine, // the first line of a new log, which replaces the one before
        RouterFound,
        // A request went out to the router: its answer is due within the exchange deadline.
        RequestSent,
        // The request in flight was given up without its answer: no deadline runs for it now.
        RequestDropped,
        MappingGranted,
        // The session reached an end; nothing of it follows.
        Ended,
        // A router found by a search described itself.
        RouterDescribed,
        // A gateway answered the PCP and NAT-PMP probe.
        GatewayAnswered,
    };
    Kind nKind = Kind::Line;
    // The session that told it.
    const void* pSource = nullptr;
    CString strText;
    bool bSucceeded = false;
    // Only the events of their kinds carry these: a line stays cheap to queue.
    std::optional<GrantedMapping> granted;
    std::optional<DescribedRouter> router;
};

class CSessionEvents {
public:
    using Handler = std::function<void(const SessionEvent&)>;

    // The handler takes every event, in the order the sessions told them, at each Drain
    // and after each delivery of the event loop.
    explicit CSessionEvents(Handler handler);
    ~CSessionEvents();
    CSessionEvents(const CSessionEvents&) = delete;
    CSessionEvents& operator=(const CSessionEvents&) = delete;

    void Put(SessionEvent event) { m_incoming.push_back(std::move(event)); }
    // Events told since the last one was taken: a session is still on its way.
    bool HasIncoming() const { return !m_incoming.empty(); }
    // What a session abandoned told and was not taken yet goes with it.
    void Discard(const void* pSource);
    // Hands every event told so far on; what the handler's own calls make a session tell
    // comes before the events already waiting, as if each had been handled as it was told.
    void Drain();

private:
    Handler m_handler;
    // The batches being handed on, the innermost drain's last.
    std::vector<std::deque<SessionEvent>> m_batches;
    std::deque<SessionEvent> m_incoming;
    CEventLoop::AfterDeliveryId m_afterDelivery = 0;
};

// A session's (or the probe's) way of telling: every call becomes an event of its own.
class CSessionReport {
public:
    CSessionReport(CSessionEvents& events, const void* pSource) : m_events(events), m_pSource(pSource) {}

    void Log(const CString& text) { Put(SessionEvent::Kind::Line, text); }
    void StartLog(const CString& text) { Put(SessionEvent::Kind::FirstLine, text); }
    void OnRouterFound() { Put(SessionEvent::Kind::RouterFound); }
    void OnRequestSent() { Put(SessionEvent::Kind::RequestSent); }
    void OnRequestDropped() { Put(SessionEvent::Kind::RequestDropped); }
    void OnMappingGranted(const GrantedMapping& granted);
    void OnSessionEnded(bool bSucceeded);
    void OnRouterDescribed(const DescribedRouter& router);
    void OnGatewayAnswered() { Put(SessionEvent::Kind::GatewayAnswered); }

private:
    SessionEvent Event(SessionEvent::Kind nKind) const;
    void Put(SessionEvent::Kind nKind, const CString& text = CString());

    CSessionEvents& m_events;
    const void* m_pSource;
};
