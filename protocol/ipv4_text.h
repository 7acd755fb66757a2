// IPv4 addresses as dotted text: the strict form a user types and a router reports.
#pragma once

#include "platform/string.h"

#include <cstdint>

// Four decimal numbers of one to three digits, each at most 255, between three dots and
// nothing else; the address in host order.
bool ParseDottedIpv4(const char* pszText, std::uint32_t& nAddress);

// Whether the text is an address the internet can reach: not RFC 1918 private, not the
// 100.64.0.0/10 shared range of carrier-grade NAT, not link-local, not 0.0.0.0, and not
// empty or anything else that is no dotted address.
bool IsPublicIpv4(const char* pszText);

// The same strict text as an address in network byte order, as the socket layer keeps it.
bool ParseNetworkIpv4(const char* pszText, std::uint32_t& nNetworkOrder);
// Dotted text of an address in network byte order.
CString NetworkIpv4Text(std::uint32_t nNetworkOrder);

// An address between the two byte orders, the same on every system.
std::uint32_t HostOrderIpv4(std::uint32_t nNetworkOrder);
std::uint32_t NetworkOrderIpv4(std::uint32_t nHostOrder);
