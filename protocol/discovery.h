// The SSDP search for a port-mapping service and the reading of its answers.
#pragma once

#include "platform/string.h"
#include "protocol/upnp_names.h"

#include <cstdint>

inline constexpr int kMaxDatagram = 4096;

// The M-SEARCH datagram for the service type, without any terminating NUL: 130 bytes
// for WANIPConnection:1.
CString BuildSearchRequest(const char* pszServiceType = kServiceType);

// Whether the first nLength bytes of an answer name WANIPConnection:1, WANIPConnection:2
// or WANPPPConnection:1, in any letter case.
bool AnswerNamesService(const char* pData, std::uint32_t nLength);

// The text between the first "http://" (any case) and the next CR LF, in front of the
// first NUL of the answer; empty when there is none.
CString AnswerDeviceUrl(const char* pszAnswer);
