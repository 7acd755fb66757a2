#include "platform/win32/utf16.h"

#include "platform/string.h"

#include <optional>

namespace {
// The code point starting at text[i], moving i behind it; nullopt for a malformed sequence.
std::optional<char32_t> DecodeUtf8(const std::string& text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    int nFollowing = 0;
    char32_t nCode = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        nFollowing = 1;
        nCode = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        nFollowing = 2;
        nCode = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        nFollowing = 3;
        nCode = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (i + static_cast<std::size_t>(nFollowing) >= text.size())
        return std::nullopt;
    for (int k = 1; k <= nFollowing; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0u) != 0x80u)
            return std::nullopt;
        nCode = (nCode << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (nCode < kSmallest[nFollowing] || (nCode >= 0xD800 && nCode <= 0xDFFF) || nCode > 0x10FFFF)
        return std::nullopt;
    i += static_cast<std::size_t>(nFollowing) + 1;
    return nCode;
}

void AppendUtf16(std::wstring& out, char32_t nCode)
{
    if (nCode < 0x10000) {
        out += static_cast<wchar_t>(nCode);
        return;
    }
    nCode -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (nCode >> 10));
    out += static_cast<wchar_t>(0xDC00 + (nCode & 0x3FF));
}
} // namespace

std::wstring WidenText(const std::string& text)
{
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto nCode = DecodeUtf8(text, i);
        if (!nCode) {
            std::wstring latin1;
            for (const char ch : text)
                latin1 += static_cast<wchar_t>(static_cast<unsigned char>(ch));
            return latin1;
        }
        AppendUtf16(wide, *nCode);
    }
    return wide;
}

std::string NarrowText(const std::wstring& text)
{
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t nCode = static_cast<char16_t>(text[i]);
        const bool bHighSurrogate = nCode >= 0xD800 && nCode <= 0xDBFF;
        if (bHighSurrogate && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00u);
        } else if (nCode >= 0xD800 && nCode <= 0xDFFF) {
            nCode = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(narrow, nCode);
    }
    return narrow;
}
