#include "platform/string.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list sizing;
    va_copy(sizing, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, sizing);
    va_end(sizing);
    if (nLength < 0) {
        m_str.clear();
    } else {
        std::string formatted(static_cast<std::size_t>(nLength) + 1, '\0');
        std::vsnprintf(formatted.data(), formatted.size(), pszFormat, args);
        formatted.resize(static_cast<std::size_t>(nLength));
        m_str = std::move(formatted);
    }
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
