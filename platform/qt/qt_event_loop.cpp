#include "platform/qt/qt_event_loop.h"

#include <QSocketNotifier>
#include <QTimer>

CQtEventLoop::~CQtEventLoop()
{
    // Nothing is on the call stack once the loop itself goes away.
    for (auto& [id, watch] : m_watches) {
        delete watch.pRead;
        delete watch.pWrite;
    }
    for (auto& [id, timer] : m_timers)
        delete timer.pTimer;
}

CEventLoop::WatchId CQtEventLoop::Watch(int fd, CEventSink* pSink)
{
    const WatchId id = m_nextId++;
    auto* pRead = new QSocketNotifier(fd, QSocketNotifier::Read);
    auto* pWrite = new QSocketNotifier(fd, QSocketNotifier::Write);
    pRead->setEnabled(false);
    pWrite->setEnabled(false);
    QObject::connect(pRead, &QSocketNotifier::activated, [this, id] { Deliver(id, true); });
    QObject::connect(pWrite, &QSocketNotifier::activated, [this, id] { Deliver(id, false); });
    m_watches[id] = CWatch{pSink, pRead, pWrite};
    return id;
}

void CQtEventLoop::SetInterest(WatchId id, bool bRead, bool bWrite)
{
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    it->second.pRead->setEnabled(bRead);
    it->second.pWrite->setEnabled(bWrite);
}

void CQtEventLoop::Unwatch(WatchId id)
{
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    // The notifier may be the one delivering right now, so it is only disabled and
    // disconnected here and deleted once control is back in Qt's loop.
    for (QSocketNotifier* pNotifier : {it->second.pRead, it->second.pWrite}) {
        pNotifier->setEnabled(false);
        QObject::disconnect(pNotifier, nullptr, nullptr, nullptr);
        pNotifier->deleteLater();
    }
    m_watches.erase(it);
}

void CQtEventLoop::Deliver(WatchId id, bool bRead)
{
    // An activation already queued for a watch that has since been retired or
    // switched off is dropped here.
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    if (bRead) {
        if (!it->second.pRead->isEnabled())
            return;
        it->second.pSink->OnSocketEvent(SocketEvent::Readable, 0);
    } else if (it->second.pWrite->isEnabled()) {
        it->second.pSink->OnSocketEvent(SocketEvent::Writable, 0);
    } else {
        return;
    }
    Delivered();
}

CEventLoop::TimerId CQtEventLoop::StartTimer(int nMilliseconds, CTimerSink* pSink)
{
    const TimerId id = m_nextId++;
    auto* pTimer = new QTimer;
    pTimer->setSingleShot(true);
    QObject::connect(pTimer, &QTimer::timeout, [this, id] { Fire(id); });
    m_timers[id] = CTimer{pSink, pTimer};
    pTimer->start(nMilliseconds);
    return id;
}

void CQtEventLoop::CancelTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // As with notifiers: the timer may be the one delivering right now.
    it->second.pTimer->stop();
    QObject::disconnect(it->second.pTimer, nullptr, nullptr, nullptr);
    it->second.pTimer->deleteLater();
    m_timers.erase(it);
}

void CQtEventLoop::Fire(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    CTimerSink* pSink = it->second.pSink;
    CancelTimer(id);
    pSink->OnTimer();
    Delivered();
}
