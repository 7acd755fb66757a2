/*
 * Accepts or refuses the ports and addresses a user types, and words the reason for a refused IPv6
 * address. The checks first limit length and characters, then parse, then judge the value.
 * UnusableAddressReason starts with IsTypedAddress, so it explains just what that check turned
 * down.
 */
#include "control/typed_input.h"

#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/ipv4_text.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

bool ReadTypedPort(const CString& text, unsigned& nPort)
{
    const std::string& digits = text.str();
    // stoul would take a sign or leading blanks, and throws on a number too large, so the text is
    // limited first. 00080 passes and gives 80.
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
    // The longest text is six full groups with their colons and a full dotted IPv4 tail: 30 + 15
    // characters.
    if (chars.empty() || chars.size() > kLongestText ||
        chars.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
        return false;
    in6_addr inet6{};
    if (inet_pton(AF_INET6, chars.c_str(), &inet6) != 1)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    // inet_pton leaves the bytes in network order, so bytes[0] is the address's first byte on any
    // machine.
    std::memcpy(bytes.data(), &inet6, bytes.size());
    return IsGlobalIpv6(bytes);
}

bool IsTypedAddress(const CString& text)
{
    std::uint32_t nAddress = 0;
    return ParseDottedIpv4(text, nAddress) || IsTypedIpv6Address(text);
}

namespace {
const char* UnusableIpv6Kind(const std::array<std::uint8_t, 16>& bytes)
{
    const bool bFirstTenZero = std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t n) { return n == 0; });
    if (bFirstTenZero && bytes[10] == 0xFF && bytes[11] == 0xFF)
        return "an IPv4 address in IPv6 form; give it as a dotted IPv4 address.";
    // The prefix is ten bits long, so the mask keeps two bits of the second byte: febf:: matches
    // (0xBF & 0xC0 is 0x80), fec0:: does not.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80)
        return "a link-local address; give this PC's global IPv6 address.";
    if (bytes[0] == 0xFF)
        return "a multicast address; give this PC's own address.";
    const bool bFirstFifteenZero = bFirstTenZero && std::all_of(bytes.begin() + 10, bytes.begin() + 15,
                                                                [](std::uint8_t n) { return n == 0; });
    if (bFirstFifteenZero && bytes[15] == 1)
        return "the loopback address; give this PC's address on the router's network.";
    if (bFirstFifteenZero && bytes[15] == 0)
        return "the unspecified address; give this PC's own address.";
    return "not a usable IPv6 address; give this PC's global IPv6 address.";
}
} // namespace

CString UnusableAddressReason(const CString& text)
{
    if (IsTypedAddress(text))
        return CString();
    const std::string& chars = text.str();
    // inet_pton refuses brackets, which would end in the empty reason below, so they are looked
    // for first.
    if (chars.size() > 2 && chars.front() == '[' && chars.back() == ']')
        return text + " has brackets; give the address without them.";
    // Just the part before the % is parsed, so fe80::1%eth0 gets this line while 50%off does not.
    if (const std::size_t nZone = chars.find('%'); nZone != std::string::npos) {
        in6_addr inet6{};
        if (inet_pton(AF_INET6, chars.substr(0, nZone).c_str(), &inet6) == 1)
            return text + " names a zone; give the address without its %zone.";
    }
    in6_addr inet6{};
    if (inet_pton(AF_INET6, chars.c_str(), &inet6) != 1)
        return CString();
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &inet6, bytes.size());
    return text + " is " + UnusableIpv6Kind(bytes);
}
