// The socket names' functions on Windows, through the WinSock bridge.
#include "platform/win32/socket_names.h"

#include "platform/win32/winsock_api.h"

int inet_pton(int nFamily, const char* pszText, void* pAddress)
{
    return WinSock::TextToAddress(nFamily, pszText, pAddress);
}

const char* inet_ntop(int nFamily, const void* pAddress, char* pszText, std::size_t nLength)
{
    return WinSock::AddressToText(nFamily, pAddress, pszText, nLength);
}

std::uint32_t inet_addr(const char* pszText)
{
    in_addr address{};
    return inet_pton(AF_INET, pszText, &address) == 1 ? address.s_addr : INADDR_NONE;
}

unsigned if_nametoindex(const char* pszName)
{
    return WinSock::InterfaceIndex(pszName);
}
