#include "platform/win32/winsock_api.h"

#include "platform/socket_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace WinSock {
bool EnsureStarted()
{
    // Never cleaned up: the process ends with it, and sockets may live in statics until then.
    static const bool bStarted = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return bStarted;
}

int TextToAddress(int nFamily, const char* pszText, void* pAddress)
{
    if (!pszText || !EnsureStarted())
        return 0;
    return ::inet_pton(nFamily, pszText, pAddress);
}

const char* AddressToText(int nFamily, const void* pAddress, char* pszText, std::size_t nLength)
{
    if (!EnsureStarted())
        return nullptr;
    return ::inet_ntop(nFamily, const_cast<void*>(pAddress), pszText, nLength);
}

unsigned InterfaceIndex(const char* pszName)
{
    return ::if_nametoindex(pszName);
}
} // namespace WinSock

namespace SocketSystem {
bool Start()
{
    return WinSock::EnsureStarted();
}

bool HostName(char* pszBuffer, int nLength)
{
    return WinSock::EnsureStarted() && ::gethostname(pszBuffer, nLength) == 0;
}

std::vector<std::uint32_t> InterfaceAddresses()
{
    std::vector<std::uint32_t> addresses;
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list can grow between the sizing call and the real one, so ask until it fits.
    ULONG nSize = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG nResult = ERROR_BUFFER_OVERFLOW;
    for (int nTry = 0; nTry < 3 && nResult == ERROR_BUFFER_OVERFLOW; ++nTry) {
        buffer.resize(nSize);
        nResult = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &nSize);
    }
    if (nResult != NO_ERROR)
        return addresses;
    for (auto* pAdapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); pAdapter; pAdapter = pAdapter->Next) {
        if (pAdapter->OperStatus != IfOperStatusUp || pAdapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (auto* pUnicast = pAdapter->FirstUnicastAddress; pUnicast; pUnicast = pUnicast->Next) {
            const sockaddr* pAddress = pUnicast->Address.lpSockaddr;
            if (pAddress && pAddress->sa_family == AF_INET)
                addresses.push_back(reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr.s_addr);
        }
    }
    return addresses;
}
} // namespace SocketSystem
