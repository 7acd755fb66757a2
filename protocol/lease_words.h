// A lease in words, and the sentences that tell a user how long the router keeps a
// forwarding.
#pragma once

#include "platform/string.h"

#include <cstdint>
#include <vector>

// Days, hours and minutes, the largest unit that is not zero and the one below it when that
// is not zero either: "6 days 23 hours", "1 day", "59 minutes". Below a minute, 0 included,
// "less than a minute" (a lease of 0, which never ends, is the caller's to word).
CString FormatLeaseWords(std::uint32_t nSeconds);

// "The router keeps this forwarding for WORDS."
CString FormatLeaseKept(std::uint32_t nSeconds);

// "Port Mapping Renewed: the router keeps it for WORDS."
CString FormatLeaseRenewed(std::uint32_t nSeconds);

// "The router granted N s of the M s asked for."
CString FormatLeaseGranted(std::uint32_t nGranted, std::uint32_t nAsked);

// The lines that follow a grant: the lease kept, how much of the lease asked for it is
// when less, and renewalHint when there is one. None for a lease of 0, which never ends.
std::vector<CString> LeaseLines(std::uint32_t nGranted, std::uint32_t nAsked, const CString& renewalHint);
