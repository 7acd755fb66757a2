#include "control/renewal_schedule.h"

#include <algorithm>

std::chrono::milliseconds RenewalDelay(unsigned nLeaseSeconds)
{
    const std::chrono::milliseconds half = std::chrono::milliseconds(nLeaseSeconds) * 500;
    return std::clamp<std::chrono::milliseconds>(half, kShortestRenewal, kLongestRenewal);
}

std::chrono::milliseconds RetryDelay(int nFailures, std::chrono::steady_clock::duration left)
{
    const std::chrono::milliseconds backoff = kShortestRenewal * (1 << std::clamp(nFailures - 1, 0, 6));
    const auto halfLeft = std::chrono::duration_cast<std::chrono::milliseconds>(left / 2);
    return std::clamp<std::chrono::milliseconds>(std::min(backoff, halfLeft), kShortestRenewal, kLongestRenewal);
}

std::chrono::milliseconds KeptRetryDelay(int nFailures, std::chrono::milliseconds checkInterval)
{
    const std::chrono::milliseconds backoff = kShortestRenewal * (1 << std::clamp(nFailures - 1, 0, 6));
    return std::min(backoff, checkInterval);
}

int TimerMilliseconds(std::chrono::steady_clock::duration wait)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
    const std::chrono::milliseconds longest = kLongestRenewal;
    return static_cast<int>(std::clamp(milliseconds, std::chrono::milliseconds::zero(), longest).count());
}
