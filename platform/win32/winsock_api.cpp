#include "platform/win32/winsock_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>


namespace WinSock {
namespace {
sockaddr_in MakeAddress(std::uint32_t nAddress, std::uint16_t nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = nAddress;
    return address;
}
} // namespace

bool EnsureStarted()
{
    // Never cleaned up: the process ends with it, and sockets may live in statics until then.
    static const bool bStarted = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return bStarted;
}

int LastError()
{
    return ::WSAGetLastError();
}

Handle Open(int nType)
{
    if (!EnsureStarted())
        return kInvalidHandle;
    const SOCKET hSocket = ::socket(AF_INET, nType, 0);
    if (hSocket == INVALID_SOCKET)
        return kInvalidHandle;
    u_long nNonBlocking = 1;
    ::ioctlsocket(hSocket, FIONBIO, &nNonBlocking);
    // A socket handle must not leak into the processes that the program starts.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(hSocket), HANDLE_FLAG_INHERIT, 0);
    return hSocket;
}

void Close(Handle hSocket)
{
    ::closesocket(hSocket);
}

bool Bind(Handle hSocket, std::uint32_t nAddress, std::uint16_t nPort)
{
    const sockaddr_in address = MakeAddress(nAddress, nPort);
    return ::bind(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int Connect(Handle hSocket, std::uint32_t nAddress, std::uint16_t nPort)
{
    const sockaddr_in address = MakeAddress(nAddress, nPort);
    if (::connect(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    const int nError = ::WSAGetLastError();
    return nError == WSAEWOULDBLOCK ? 0 : nError;
}

bool Listen(Handle hSocket, int nBacklog)
{
    return ::listen(hSocket, nBacklog) == 0;
}

Handle Accept(Handle hListener)
{
    const SOCKET hSocket = ::accept(hListener, nullptr, nullptr);
    return hSocket == INVALID_SOCKET ? kInvalidHandle : hSocket;
}

bool ShutDown(Handle hSocket, int nHow)
{
    return ::shutdown(hSocket, nHow) == 0;
}

bool SetOption(Handle hSocket, int nLevel, int nName, const void* pValue, int nLength)
{
    return ::setsockopt(hSocket, nLevel, nName, static_cast<const char*>(pValue), nLength) == 0;
}

int Send(Handle hSocket, const void* pData, int nLength, int nFlags)
{
    return ::send(hSocket, static_cast<const char*>(pData), nLength, nFlags);
}

int Receive(Handle hSocket, void* pData, int nLength, int nFlags)
{
    return ::recv(hSocket, static_cast<char*>(pData), nLength, nFlags);
}

int SendTo(Handle hSocket, const void* pData, int nLength, int nFlags, std::uint32_t nAddress, std::uint16_t nPort)
{
    const sockaddr_in address = MakeAddress(nAddress, nPort);
    return ::sendto(hSocket, static_cast<const char*>(pData), nLength, nFlags,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int ReceiveFrom(Handle hSocket, void* pData, int nLength, int nFlags, std::uint32_t& rAddress, std::uint16_t& rPort)
{
    sockaddr_in address{};
    int nAddressLength = sizeof address;
    const int nRead = ::recvfrom(hSocket, static_cast<char*>(pData), nLength, nFlags,
                                 reinterpret_cast<sockaddr*>(&address), &nAddressLength);
    rAddress = address.sin_addr.s_addr;
    rPort = ntohs(address.sin_port);
    return nRead;
}

unsigned long PendingBytes(Handle hSocket)
{
    u_long nBytes = 0;
    return ::ioctlsocket(hSocket, FIONREAD, &nBytes) == 0 ? nBytes : 0;
}

std::uint16_t LocalPort(Handle hSocket)
{
    sockaddr_in address{};
    int nLength = sizeof address;
    if (::getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::optional<std::uint32_t> ParseAddress(const char* pszText)
{
    in_addr address{};
    if (!pszText || ::inet_pton(AF_INET, pszText, &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::optional<std::uint32_t> ResolveAddress(const char* pszHost)
{
    if (const auto nAddress = ParseAddress(pszHost))
        return nAddress;
    if (!EnsureStarted())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* pResult = nullptr;
    if (::getaddrinfo(pszHost, nullptr, &hints, &pResult) != 0 || !pResult)
        return std::nullopt;
    const std::uint32_t nAddress = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(pResult);
    return nAddress;
}

std::string FormatAddress(std::uint32_t nAddress)
{
    in_addr address{};
    address.s_addr = nAddress;
    char szText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, szText, sizeof szText);
    return szText;
}

bool HostName(char* pszBuffer, int nLength)
{
    return EnsureStarted() && ::gethostname(pszBuffer, nLength) == 0;
}

std::vector<std::uint32_t> AdapterAddresses()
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
} // namespace WinSock
