// The one-thread event dispatcher the sockets report through, and its poll() form.
// Each watch has an identity that Unwatch retires; the loop checks it just before
// every delivery, so a handler may close or replace any socket, its own included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

class CEventSink {
public:
    virtual void OnReadable() = 0;
    virtual void OnWritable() = 0;

protected:
    ~CEventSink() = default;
};

class CEventLoop {
public:
    using WatchId = std::uint64_t;

    virtual ~CEventLoop() = default;

    virtual WatchId Watch(int fd, CEventSink* pSink) = 0;
    virtual void SetInterest(WatchId id, bool bRead, bool bWrite) = 0;
    // After this returns, no event of the watch reaches its sink, pending or not.
    virtual void Unwatch(WatchId id) = 0;

    // The loop the sockets register with; a poll() loop unless a front end installs its own.
    static CEventLoop& Current();
    static void SetCurrent(CEventLoop* pLoop);
};

#ifdef _WIN32
#include "platform/win32/message_loop.h"
#else
class CPollEventLoop : public CEventLoop {
public:
    WatchId Watch(int fd, CEventSink* pSink) override;
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;

    // Waits at most nTimeoutMs (negative: without limit) for ready sockets and delivers
    // their events. Returns false when nothing was delivered.
    bool RunOnce(int nTimeoutMs);
    // Delivers events until bDone() holds or nTimeoutMs has passed; returns bDone().
    bool RunUntil(const std::function<bool()>& bDone, int nTimeoutMs);

    std::size_t WatchCount() const { return m_watches.size(); }

private:
    struct Watch_ {
        int fd;
        CEventSink* pSink;
        bool bRead;
        bool bWrite;
    };
    std::map<WatchId, Watch_> m_watches;
    WatchId m_nextId = 1;
};
#endif
