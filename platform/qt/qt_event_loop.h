// CQtEventLoop: the socket event dispatcher on Qt's own event loop, one
// QSocketNotifier per direction of each watched socket.
#pragma once

#include "platform/event_loop.h"

#include <map>

class QSocketNotifier;

class CQtEventLoop : public CEventLoop {
public:
    CQtEventLoop() = default;
    CQtEventLoop(const CQtEventLoop&) = delete;
    CQtEventLoop& operator=(const CQtEventLoop&) = delete;
    ~CQtEventLoop() override;

    WatchId Watch(int fd, CEventSink* pSink) override;
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;

    std::size_t WatchCount() const { return m_watches.size(); }

private:
    struct CWatch {
        CEventSink* pSink;
        QSocketNotifier* pRead;
        QSocketNotifier* pWrite;
    };

    void Deliver(WatchId id, bool bRead);

    std::map<WatchId, CWatch> m_watches;
    WatchId m_nextId = 1;
};
