// What a user types for a command, checked before anything goes to the router: a
// refused value must not start a command that deletes a working mapping and then fails.
#pragma once

#include "platform/string.h"

// Decimal digits only (at most five), the value from 1 to 65535.
bool ReadTypedPort(const CString& text, unsigned& nPort);

// An IPv6 address such as 2001:db8::10, in the plain form without brackets or scope,
// that can be reached beyond its link (IsGlobalIpv6): link-local, loopback,
// multicast, unspecified and IPv4 addresses in IPv6 form are refused.
bool IsTypedIpv6Address(const CString& text);

// A dotted IPv4 address such as 192.168.1.10, or an IPv6 address as IsTypedIpv6Address takes it.
bool IsTypedAddress(const CString& text);

// Why a typed IPv6 address cannot be used, in one line for the user: a link-local,
// loopback, multicast or unspecified address, or one with brackets or a zone. Empty when
// IsTypedAddress takes it and when the text is no IPv6 address at all (the caller's own line).
CString UnusableAddressReason(const CString& text);
