#include "control/typed_input.h"

#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/ipv4_text.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstdint>
#include <cstring>

bool ReadTypedPort(const CString& text, unsigned& nPort)
{
    const std::string& digits = text.str();
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long nValue = std::stoul(digits);
    if (nValue < 1 || nValue > 65535)
        return false;
    nPort = static_cast<unsigned>(nValue);
    return true;
}

bool IsTypedIpv6Address(const CString& text)
{
    // The systems' parsers differ at the edges (brackets, scopes, blanks); only the
    // characters of the plain form reach them.
    constexpr std::size_t kLongestText = 45;
    const std::string& chars = text.str();
    if (chars.empty() || chars.size() > kLongestText ||
        chars.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
        return false;
    in6_addr inet6{};
    if (inet_pton(AF_INET6, chars.c_str(), &inet6) != 1)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &inet6, bytes.size());
    return IsGlobalIpv6(bytes);
}

bool IsTypedAddress(const CString& text)
{
    std::uint32_t nAddress = 0;
    return ParseDottedIpv4(text, nAddress) || IsTypedIpv6Address(text);
}
