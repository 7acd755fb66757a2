// CSleepDetector: tells that this PC slept (or its clock was set ahead) between two ticks
// of a timer: the tick came far later than asked, or the wall clock ran ahead of the steady
// one. A suspended PC's steady clock may stop while the wall clock goes on, so both are read.
#pragma once

#include <chrono>
#include <functional>

class CSleepDetector {
public:
    using SteadyClock = std::chrono::steady_clock;
    using WallClock = std::chrono::system_clock;
    // More than this beyond the wait is not a busy loop's delay.
    static constexpr std::chrono::seconds kSlack{10};

    CSleepDetector();
    // The tests' clocks.
    void SetClocks(std::function<SteadyClock::time_point()> steadyNow, std::function<WallClock::time_point()> wallNow);

    // A tick asked for after wait, from now.
    void Arm(std::chrono::milliseconds wait);
    // At the tick: whether a sleep came between, by either clock.
    bool SleptSinceArmed() const;
    SteadyClock::time_point SteadyNow() const { return m_steadyNow(); }

private:
    std::function<SteadyClock::time_point()> m_steadyNow;
    std::function<WallClock::time_point()> m_wallNow;
    SteadyClock::time_point m_armedSteady;
    WallClock::time_point m_armedWall;
    std::chrono::milliseconds m_wait{0};
};
