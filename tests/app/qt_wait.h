// Runs Qt's event loop until a condition holds, waiting on events rather than sleeping.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>

inline bool WaitFor(const std::function<bool()>& bDone, int nTimeoutMs = 5000)
{
    // The timer's own event wakes the last wait when nothing else comes.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(nTimeoutMs);
    while (!bDone() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return bDone();
}

// Delivers whatever is already waiting, so a late event would get its chance to show.
inline void DrainQtEvents()
{
    for (int nRound = 0; nRound < 10; ++nRound)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
