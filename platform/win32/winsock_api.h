// The WinSock calls the socket layer makes, behind plain types: <winsock2.h> and our
// own Windows-style names (FD_READ, SOCKET, WSADATA...) cannot meet in one file.
// Addresses are IPv4 in network byte order; errors are WinSock's codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WinSock {
using Handle = std::uintptr_t;
constexpr Handle kInvalidHandle = ~Handle{0};

// Starts WinSock once for the process; false when the system refuses.
bool EnsureStarted();
int LastError();

// A non-blocking IPv4 socket of the given type (1 stream, 2 datagram).
Handle Open(int nType);
void Close(Handle hSocket);
bool Bind(Handle hSocket, std::uint32_t nAddress, std::uint16_t nPort);
// 0 when the connection is made or under way, else the error.
int Connect(Handle hSocket, std::uint32_t nAddress, std::uint16_t nPort);
bool Listen(Handle hSocket, int nBacklog);
Handle Accept(Handle hListener);
bool ShutDown(Handle hSocket, int nHow);
bool SetOption(Handle hSocket, int nLevel, int nName, const void* pValue, int nLength);

// These return the byte count or -1, with the error in LastError().
int Send(Handle hSocket, const void* pData, int nLength, int nFlags);
int Receive(Handle hSocket, void* pData, int nLength, int nFlags);
int SendTo(Handle hSocket, const void* pData, int nLength, int nFlags, std::uint32_t nAddress, std::uint16_t nPort);
int ReceiveFrom(Handle hSocket, void* pData, int nLength, int nFlags, std::uint32_t& rAddress, std::uint16_t& rPort);

// Bytes waiting to be read, 0 on error.
unsigned long PendingBytes(Handle hSocket);
std::uint16_t LocalPort(Handle hSocket);

std::optional<std::uint32_t> ParseAddress(const char* pszText);
// A dotted address or a host name, resolved while the caller waits.
std::optional<std::uint32_t> ResolveAddress(const char* pszHost);
std::string FormatAddress(std::uint32_t nAddress);
bool HostName(char* pszBuffer, int nLength);

// IPv4 addresses of the adapters that are up, loopback left out, in the system's order.
std::vector<std::uint32_t> AdapterAddresses();
} // namespace WinSock
