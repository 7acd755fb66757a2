// The BSD-socket names the engine and its tests use, for Windows, where they would
// otherwise come from <winsock2.h>: its macros and types clash with the platform
// layer's own Windows-style names. The values and layouts are WinSock's.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_ERROR = 0x1007;
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;

constexpr int IPPROTO_IP = 0;
constexpr int IP_MULTICAST_IF = 9;
constexpr int IP_MULTICAST_TTL = 10;
constexpr int IP_MULTICAST_LOOP = 11;
constexpr int IP_ADD_MEMBERSHIP = 12;
constexpr int IPPROTO_IPV6 = 41;
constexpr int IPV6_MULTICAST_IF = 9;
constexpr int IPV6_MULTICAST_LOOP = 11;
constexpr int IPV6_V6ONLY = 27;

constexpr std::uint32_t INADDR_ANY = 0;
constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001;
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFF;
constexpr std::size_t INET_ADDRSTRLEN = 22;
constexpr std::size_t INET6_ADDRSTRLEN = 65;

using socklen_t = int;

struct in_addr {
    std::uint32_t s_addr;
};

struct in6_addr {
    std::uint8_t s6_addr[16];
};

struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    std::uint16_t sin_family;
    std::uint16_t sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};

struct sockaddr_in6 {
    std::uint16_t sin6_family;
    std::uint16_t sin6_port;
    std::uint32_t sin6_flowinfo;
    in6_addr sin6_addr;
    std::uint32_t sin6_scope_id;
};

struct alignas(8) sockaddr_storage {
    std::uint16_t ss_family;
    char ss_pad[126];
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
constexpr std::uint32_t ntohl(std::uint32_t nValue) { return __builtin_bswap32(nValue); }
constexpr std::uint16_t htons(std::uint16_t nValue) { return __builtin_bswap16(nValue); }
constexpr std::uint16_t ntohs(std::uint16_t nValue) { return __builtin_bswap16(nValue); }

// WinSock's own, for AF_INET and AF_INET6.
int inet_pton(int nFamily, const char* pszText, void* pAddress);
const char* inet_ntop(int nFamily, const void* pAddress, char* pszText, std::size_t nLength);
std::uint32_t inet_addr(const char* pszText);
unsigned if_nametoindex(const char* pszName);
