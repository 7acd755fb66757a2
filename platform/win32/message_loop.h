// CPollEventLoop on Windows: the thread's message queue. Sockets report through
// WSAAsyncSelect and timers through SetTimer to a hidden window of the loop, so one
// loop serves the terminal front end, the tests and the dialogs' own message loops. Each watch has a window
// message of its own; Unwatch cancels it and takes its pending messages out of the
// queue, so no event of a retired watch reaches a sink, not even a posted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

class CPollEventLoop : public CEventLoop {
public:
    CPollEventLoop();
    ~CPollEventLoop() override;
    CPollEventLoop(const CPollEventLoop&) = delete;
    CPollEventLoop& operator=(const CPollEventLoop&) = delete;

    WatchId Watch(int fd, CEventSink* pSink) override;
    // Read interest covers FD_READ, FD_ACCEPT and FD_CLOSE; write, FD_WRITE and FD_CONNECT.
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;
    TimerId StartTimer(int nMilliseconds, CTimerSink* pSink) override;
    void CancelTimer(TimerId id) override;

    // Waits at most nTimeoutMs (negative: without limit) for messages and dispatches
    // them. Returns false when no socket event or timer was delivered.
    bool RunOnce(int nTimeoutMs);
    // Delivers events until bDone() holds or nTimeoutMs has passed; returns bDone().
    bool RunUntil(const std::function<bool()>& bDone, int nTimeoutMs);

    std::size_t WatchCount() const { return m_watches.size(); }
    std::size_t TimerCount() const { return m_timers.size(); }

    // The hidden window's procedure hands its messages here.
    void OnSocketMessage(unsigned nMessage, std::intptr_t lParam);
    void OnTimerMessage(std::uintptr_t nTimer);

private:
    struct Watch_ {
        int fd;
        CEventSink* pSink;
        unsigned nMessage;
        long lMask;
    };

    void* m_hWnd = nullptr;
    std::map<WatchId, Watch_> m_watches;
    std::map<TimerId, CTimerSink*> m_timers;
    std::map<unsigned, WatchId> m_messageOwners;
    // Freed messages are taken again last first-freed first, so a number rests as long as it can.
    std::deque<unsigned> m_freeMessages;
    unsigned m_nNextMessage;
    // Watches and timers share one sequence, so no identity is ever reused.
    std::uint64_t m_nextId = 1;
    std::uint64_t m_nDelivered = 0;
};
