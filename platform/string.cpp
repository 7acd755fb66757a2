#include "platform/string.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list again;
    va_copy(again, args);
    // Most texts fit the buffer, and are formatted once: a listing formats a few per entry.
    char buffer[512];
    const int nLength = std::vsnprintf(buffer, sizeof buffer, pszFormat, args);
    if (nLength < 0) {
        m_str.clear();
    } else if (static_cast<std::size_t>(nLength) < sizeof buffer) {
        m_str.assign(buffer, static_cast<std::size_t>(nLength));
    } else {
        std::string formatted(static_cast<std::size_t>(nLength) + 1, '\0');
        std::vsnprintf(formatted.data(), formatted.size(), pszFormat, again);
        formatted.resize(static_cast<std::size_t>(nLength));
        m_str = std::move(formatted);
    }
    va_end(again);
    va_end(args);
}

CString CString::Left(int nCount) const
{
    if (nCount <= 0)
        return CString();
    return CString(m_str.substr(0, static_cast<std::size_t>(nCount)));
}

CString CString::Mid(int nFirst) const
{
    if (nFirst >= GetLength())
        return CString();
    return CString(m_str.substr(static_cast<std::size_t>(nFirst < 0 ? 0 : nFirst)));
}

void AppendUtf8(std::string& out, char32_t nCode)
{
    if (nCode < 0x80) {
        out += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        out += static_cast<char>(0xC0 | (nCode >> 6));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        out += static_cast<char>(0xE0 | (nCode >> 12));
        out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (nCode >> 18));
        out += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}
