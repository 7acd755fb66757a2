// The WinSock services besides the socket calls, behind plain types: <winsock2.h> and our
// own Windows-style names (FD_READ, SOCKET, WSADATA...) cannot meet in one file. The
// socket calls themselves are in socket_calls_winsock.cpp.
#pragma once

#include <cstddef>

namespace WinSock {
// Starts WinSock once for the process; false when the system refuses.
bool EnsureStarted();

// ws2_32's inet_pton and inet_ntop.
int TextToAddress(int nFamily, const char* pszText, void* pAddress);
const char* AddressToText(int nFamily, const void* pAddress, char* pszText, std::size_t nLength);
// 0 when no interface has the name.
unsigned InterfaceIndex(const char* pszName);
} // namespace WinSock
