// The PC's own IPv4 addresses as the address box lists them.
#pragma once

#include "platform/string.h"

#include <cstdint>
#include <vector>

// From a host entry (network byte order): the private ranges first, each put in front
// of the ones before it, then the rest in order; at most the first ten of the entry.
CStringArray LocalAddressList(const std::vector<std::uint32_t>& hostEntry);

// The dotted text of an address in network byte order.
CString DottedAddress(std::uint32_t nNetworkOrder);
