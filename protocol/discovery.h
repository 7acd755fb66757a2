// The SSDP search for a port-mapping service and the reading of its answers.
#pragma once

#include "platform/string.h"
#include "protocol/upnp_names.h"

#include <cstdint>

inline constexpr int kMaxDatagram = 4096;

// The M-SEARCH datagram for the service type, without any terminating NUL: 130 bytes
// for WANIPConnection:1.
CString BuildSearchRequest(const char* pszServiceType = kServiceType);
// The same search for the IPv6 link-local group, [ff02::c]:1900.
CString BuildSearchRequestV6(const char* pszServiceType = kServiceType);

// Whether the first nLength bytes of an answer name a connection service of any version,
// the UPnP forum's or the DSL forum's, in any letter case.
bool AnswerNamesService(const char* pData, std::uint32_t nLength);
// The same for WANIPv6FirewallControl:1, which an IGD v2 router may answer a search for alone.
bool AnswerNamesFirewallService(const char* pData, std::uint32_t nLength);

// The text between the first "http://" (any case) and the next CR LF, in front of the
// first NUL of the answer; empty when there is none.
CString AnswerDeviceUrl(const char* pszAnswer);

// The host as the URL writes it: the text before its first ':' or '/', or the IPv6
// address in its brackets with its zone as "%zone" (empty when the brackets hold none). It
// must be the answer's sender even where the URL is not valid as a whole.
CString UrlHost(const CString& url);

// A URL given by hand, "http://host:port/path" (scheme in any letter case), as the rest of
// the search reads an answer's URL: without its scheme. Another scheme is left in place,
// and the URL then does not split.
CString UrlWithoutScheme(const CString& url);
