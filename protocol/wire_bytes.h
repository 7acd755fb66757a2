// Big-endian fields of the gateway datagrams: appended to a request, read from a reply
// whose length the caller has already checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline void AppendU16(std::vector<std::uint8_t>& bytes, std::uint16_t nValue)
{
    bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    bytes.push_back(static_cast<std::uint8_t>(nValue));
}

inline void AppendU32(std::vector<std::uint8_t>& bytes, std::uint32_t nValue)
{
    AppendU16(bytes, static_cast<std::uint16_t>(nValue >> 16));
    AppendU16(bytes, static_cast<std::uint16_t>(nValue));
}

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t nAt)
{
    return static_cast<std::uint16_t>((bytes[nAt] << 8) | bytes[nAt + 1]);
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t nAt)
{
    return (static_cast<std::uint32_t>(ReadU16(bytes, nAt)) << 16) | ReadU16(bytes, nAt + 2);
}
