// The text-scanning rules: case-folded search, marker extraction, element values,
// the HTTP status code and exact equality, all by hand over plain bytes.
#include "protocol/text_scan.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

// Only 'A'..'Z' fold: the bytes of a device's code page must compare as themselves.
unsigned char FoldAscii(char ch)
{
    const auto by = static_cast<unsigned char>(ch);
    return (by >= 'A' && by <= 'Z') ? static_cast<unsigned char>(by + 0x20) : by;
}

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::uint32_t TextLength(const char* psz)
{
    return static_cast<std::uint32_t>(std::strlen(psz));
}

bool Contains(const char* pszText, std::uint32_t nStart, std::uint32_t nEnd, const char* pszRequired)
{
    return FindNoCase(pszText, nStart, nEnd, pszRequired, TextLength(pszRequired)) >= 0;
}

// Blocks are scanned in text order; the next one is looked for from the first byte of
// this block's end marker, so a marker that both ends and begins blocks serves twice.
CString ExtractBlock(const char* pszText, std::uint32_t nLength, const char* pszBegin, const char* pszEnd,
                     const char* pszRequired)
{
    const std::uint32_t nBeginLength = TextLength(pszBegin);
    const std::uint32_t nEndLength = TextLength(pszEnd);
    std::uint32_t nScan = 0;
    for (;;) {
        const int nBegin = FindNoCase(pszText, nScan, nLength, pszBegin, nBeginLength);
        if (nBegin < 0)
            return CString();
        const std::uint32_t nInner = static_cast<std::uint32_t>(nBegin) + nBeginLength;
        const int nEndPos = FindNoCase(pszText, nInner, nLength, pszEnd, nEndLength);
        if (nEndPos < 0)
            return CString();
        const auto nClose = static_cast<std::uint32_t>(nEndPos);
        const CString block(pszText + nInner, nClose - nInner);
        if (pszRequired == nullptr)
            return block;
        if (block.IsEmpty())
            return CString();
        if (Contains(pszText, nInner, nClose, pszRequired))
            return block;
        nScan = nClose;
    }
}

} // namespace

int FindNoCase(const char* pszText, std::uint32_t nStart, std::uint32_t nEnd, const char* pszPattern,
               std::uint32_t nPatternLength)
{
    if (nPatternLength == 0 || nStart >= nEnd || nPatternLength > nEnd - nStart)
        return -1;
    const std::uint32_t nLast = nEnd - nPatternLength;
    for (std::uint32_t nPos = nStart; nPos <= nLast; ++nPos) {
        std::uint32_t i = 0;
        while (i < nPatternLength && FoldAscii(pszText[nPos + i]) == FoldAscii(pszPattern[i]))
            ++i;
        if (i == nPatternLength)
            return static_cast<int>(nPos);
    }
    return -1;
}

CString ExtractBetween(const char* pszText, const char* pszBegin, const char* pszEnd, const char* pszRequired)
{
    if (pszBegin == nullptr)
        pszBegin = "";
    if (pszEnd == nullptr)
        pszEnd = "";
    const std::uint32_t nLength = TextLength(pszText);
    if (nLength == 0)
        return CString();
    if (*pszBegin != '\0' && *pszEnd != '\0')
        return ExtractBlock(pszText, nLength, pszBegin, pszEnd, pszRequired);

    CString result;
    if (*pszBegin != '\0') {
        const int nBegin = FindNoCase(pszText, 0, nLength, pszBegin, TextLength(pszBegin));
        if (nBegin >= 0)
            result = CString(pszText + static_cast<std::uint32_t>(nBegin) + TextLength(pszBegin));
    } else if (*pszEnd != '\0') {
        const int nEndPos = FindNoCase(pszText, 0, nLength, pszEnd, TextLength(pszEnd));
        if (nEndPos >= 0)
            result = CString(pszText, static_cast<std::size_t>(nEndPos));
    }
    if (pszRequired != nullptr && !result.IsEmpty()
        && !Contains(result, 0, static_cast<std::uint32_t>(result.GetLength()), pszRequired))
        result.Empty();
    return result;
}

CString ValueBeforeTag(const char* pszText, const char* pszTag, char chDelimiter)
{
    if (*pszText == '\0' || *pszTag == '\0')
        return CString();
    const char* pTag = std::strstr(pszText, pszTag);
    if (pTag == nullptr)
        return CString();
    const char* pDelimiter = pTag;
    while (pDelimiter != pszText) {
        --pDelimiter;
        if (*pDelimiter == chDelimiter)
            return CString(pDelimiter + 1, static_cast<std::size_t>(pTag - pDelimiter - 1));
    }
    return CString();
}

int HttpStatusCode(const char* pszText)
{
    if (::strnlen(pszText, 12) < 12 || std::strncmp(pszText, "HTTP/1.", 7) != 0)
        return 0;
    // The minor version and the separator are not looked at: devices vary there.
    return static_cast<int>(ReadDecimal(pszText + 9, 3));
}

bool TextEquals(const CString& a, const char* pszB)
{
    return a.str() == std::string_view(pszB);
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
