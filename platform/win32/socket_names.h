// The BSD-socket names the engine and its tests use, for Windows, where they would
// otherwise come from <winsock2.h>: its macros and types clash with the platform
// layer's own Windows-style names. The values are WinSock's.
#pragma once

#include <cstdint>

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_LINGER = 0x0080;
constexpr int IPPROTO_IP = 0;
constexpr int IP_MULTICAST_IF = 9;
constexpr int IP_ADD_MEMBERSHIP = 12;

constexpr std::uint32_t INADDR_ANY = 0;
constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001;

struct in_addr {
    std::uint32_t s_addr;
};

struct ip_mreq {
    in_addr imr_multiaddr;
    in_addr imr_interface;
};

struct linger {
    std::uint16_t l_onoff;
    std::uint16_t l_linger;
};

// Windows runs on little-endian processors only.
constexpr std::uint32_t htonl(std::uint32_t nValue) { return __builtin_bswap32(nValue); }

constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFF;

int inet_pton(int nFamily, const char* pszText, void* pAddress);
std::uint32_t inet_addr(const char* pszText);
