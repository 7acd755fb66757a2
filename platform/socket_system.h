// What the socket layer needs from each system besides the calls of its table: the table
// itself, starting the socket library, the host's name and its addresses. Defined in
// socket_calls_posix.cpp or win32/socket_calls_winsock.cpp; plain types, as socket_calls.h.
#pragma once

#include "platform/socket_calls.h"

#include <cstdint>
#include <vector>

namespace SocketSystem {
const SocketTesting::SystemCalls& Calls();
// Starts the socket library once for the process; false when the system refuses.
bool Start();
bool HostName(char* pszBuffer, int nLength);
// IPv4 addresses (network byte order) of the interfaces that are up, loopback left out,
// in the system's order.
std::vector<std::uint32_t> InterfaceAddresses();
} // namespace SocketSystem
