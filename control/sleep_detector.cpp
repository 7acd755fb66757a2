#include "control/sleep_detector.h"

#include "platform/clock.h"

CSleepDetector::CSleepDetector()
    : m_steadyNow([] { return ::SteadyNow(); }), m_wallNow([] { return WallNow(); })
{
}

void CSleepDetector::SetClocks(std::function<SteadyClock::time_point()> steadyNow,
                               std::function<WallClock::time_point()> wallNow)
{
    m_steadyNow = std::move(steadyNow);
    m_wallNow = std::move(wallNow);
}

void CSleepDetector::Arm(std::chrono::milliseconds wait)
{
    m_wait = wait;
    m_armedSteady = m_steadyNow();
    m_armedWall = m_wallNow();
}

bool CSleepDetector::SleptSinceArmed() const
{
    const auto steadyPassed = m_steadyNow() - m_armedSteady;
    const auto wallPassed = m_wallNow() - m_armedWall;
    // A wall clock set back (a time server's correction) says nothing of a sleep.
    return steadyPassed > m_wait + kSlack || wallPassed - steadyPassed > kSlack;
}
