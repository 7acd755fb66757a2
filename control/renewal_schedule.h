// When a kept mapping is renewed: at half its lease, never sooner than a floor and never
// later than a day; after a failure sooner each time, within what is left of the lease.
// Every wait is clamped before it narrows to a timer's milliseconds.
#pragma once

#include <chrono>

// Renewals are never closer together than this, whatever lease a router grants.
inline constexpr std::chrono::seconds kShortestRenewal{4};
// A lease of weeks (or the 136 years a gateway may grant) is still checked daily: a router
// that restarted in between has lost it.
inline constexpr std::chrono::hours kLongestRenewal{24};

std::chrono::milliseconds RenewalDelay(unsigned nLeaseSeconds);

// 4 s, doubling with each failure, but at half of what is left of the lease once that is less.
std::chrono::milliseconds RetryDelay(int nFailures, std::chrono::steady_clock::duration left);

// The quiet checks of a kept mapping whose router did not answer: 4 s, doubling with each
// failure, never further apart than the regular check.
std::chrono::milliseconds KeptRetryDelay(int nFailures, std::chrono::milliseconds checkInterval);

// A wait as a one-shot timer takes it: 0 for a time already past, never more than a day.
int TimerMilliseconds(std::chrono::steady_clock::duration wait);
