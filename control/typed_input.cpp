#include "control/typed_input.h"

#include "protocol/ipv4_text.h"

#include <cstdint>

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

bool IsTypedAddress(const CString& text)
{
    std::uint32_t nAddress = 0;
    return ParseDottedIpv4(text, nAddress);
}
