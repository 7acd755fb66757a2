// The shared text rules: case-folded search and comparison, digits and decimal numbers.
#include "protocol/text_scan.h"

#include <climits>

namespace {
bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
} // namespace

char FoldAscii(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 0x20) : ch;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    }
    return true;
}

int FindNoCase(const char* pszText, std::uint32_t nStart, std::uint32_t nEnd, const char* pszPattern,
               std::uint32_t nPatternLength)
{
    if (nPatternLength == 0 || nStart >= nEnd || nPatternLength > nEnd - nStart)
        return -1;
    const std::uint32_t nLast = nEnd - nPatternLength;
    const std::string_view pattern(pszPattern, nPatternLength);
    const char chFirst = FoldAscii(pszPattern[0]);
    for (std::uint32_t nPos = nStart; nPos <= nLast; ++nPos) {
        // Most places differ in their first byte; only the rest are compared whole.
        if (FoldAscii(pszText[nPos]) == chFirst &&
            StartsWithNoCase(std::string_view(pszText + nPos, nPatternLength), pattern))
            return static_cast<int>(nPos);
    }
    return -1;
}

bool TextEquals(const CString& a, const char* pszB)
{
    return a.str() == std::string_view(pszB);
}

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

long ReadDecimal(const char* pch, std::size_t nLength)
{
    std::size_t i = 0;
    while (i < nLength && IsBlank(pch[i]))
        ++i;
    bool bNegative = false;
    if (i < nLength && (pch[i] == '+' || pch[i] == '-')) {
        bNegative = pch[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range holds LONG_MIN as well.
    long nValue = 0;
    bool bSaturated = false;
    for (; i < nLength && pch[i] >= '0' && pch[i] <= '9'; ++i) {
        const long nDigit = pch[i] - '0';
        if (nValue < (LONG_MIN + nDigit) / 10) {
            bSaturated = true;
            continue;
        }
        nValue = nValue * 10 - nDigit;
    }
    if (bSaturated)
        return bNegative ? LONG_MIN : LONG_MAX;
    if (bNegative)
        return nValue;
    return nValue == LONG_MIN ? LONG_MAX : -nValue;
}
