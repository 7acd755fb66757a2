// The SSDP search for a WANIPConnection:1 service and the reading of its answers.
#pragma once

#include "platform/string.h"
#include "protocol/upnp_names.h"

#include <cstdint>

inline constexpr int kMaxDatagram = 4096;

// The 130-byte M-SEARCH datagram, without any terminating NUL.
CString BuildSearchRequest();

// Whether the first nLength bytes of an answer name the service, in any letter case.
bool AnswerNamesService(const char* pData, std::uint32_t nLength);

// The text between the first "http://" (any case) and the next CR LF, in front of the
// first NUL of the answer; empty when there is none.
CString AnswerDeviceUrl(const char* pszAnswer);
