// The host of an http URL: an IPv6 address stands in brackets (RFC 3986), a link-local
// one with its zone behind "%25" (RFC 6874) or, as some devices write it, behind a bare
// "%". Inside the program a host is the bare address with its zone as "%zone".
#pragma once

#include "platform/string.h"

#include <cstddef>
#include <string_view>

struct BracketedHost {
    // The address and its zone; empty when the brackets hold no IPv6 address or never close.
    CString strAddress;
    // Behind the ']'; std::string_view::npos when there is none.
    std::size_t nEnd = std::string_view::npos;
};

// text begins with '['.
BracketedHost ReadBracketedHost(std::string_view text);

// The host without an IPv6 zone: the zone names this computer's interface, never the
// device's, so neither a Host line nor the device's own URLs carry it.
CString WithoutZone(const CString& host);

// The host as a URL or a Host line writes it: an IPv6 address in brackets without its
// zone; any other host as it stands.
CString HostInUrl(const CString& host);
