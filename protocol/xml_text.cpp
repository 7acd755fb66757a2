#include "protocol/xml_text.h"

#include "protocol/text_scan.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

struct NamedEntity {
    const char* pszName; // with its ';'
    char ch;
};

constexpr NamedEntity kEntities[] = {
    {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''},
};

// A code point XML allows in a document: no NUL, no surrogate, nothing past Unicode.
bool IsCharacter(unsigned long nCode)
{
    return nCode != 0 && nCode <= 0x10FFFF && !(nCode >= 0xD800 && nCode <= 0xDFFF);
}

int DigitValue(char ch, int nBase)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (nBase == 16 && ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (nBase == 16 && ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// "&#...;" at p: its length in bytes and its code point, or 0 when it is not a valid one.
std::size_t NumericReference(const char* p, unsigned long& nCode)
{
    const bool bHex = p[2] == 'x';
    const int nBase = bHex ? 16 : 10;
    std::size_t n = bHex ? 3 : 2;
    nCode = 0;
    const std::size_t nFirstDigit = n;
    for (int nDigit; (nDigit = DigitValue(p[n], nBase)) >= 0; ++n) {
        nCode = nCode * static_cast<unsigned long>(nBase) + static_cast<unsigned long>(nDigit);
        if (nCode > 0x10FFFF)
            return 0;
    }
    if (n == nFirstDigit || p[n] != ';' || !IsCharacter(nCode))
        return 0;
    return n + 1;
}

bool IsNameByte(char ch)
{
    return ch != '\0' && ch != '>' && ch != '/' && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n';
}

} // namespace

CString DecodeXmlText(const CString& text)
{
    std::string decoded;
    const char* p = text.GetString();
    const char* const pEnd = p + text.GetLength();
    while (p < pEnd) {
        if (*p != '&') {
            decoded += *p++;
            continue;
        }
        unsigned long nCode = 0;
        if (p[1] == '#') {
            if (const std::size_t nLength = NumericReference(p, nCode)) {
                AppendUtf8(decoded, static_cast<char32_t>(nCode));
                p += nLength;
                continue;
            }
        }
        bool bNamed = false;
        for (const NamedEntity& entity : kEntities) {
            const std::size_t nLength = std::strlen(entity.pszName);
            if (std::strncmp(p + 1, entity.pszName, nLength) == 0) {
                decoded += entity.ch;
                p += 1 + nLength;
                bNamed = true;
                break;
            }
        }
        if (!bNamed)
            decoded += *p++;
    }
    return CString(std::move(decoded));
}

bool ReadElementText(const char* pszText, const char* pszLocalName, CString& text)
{
    const std::uint32_t nNameLength = static_cast<std::uint32_t>(std::strlen(pszLocalName));
    for (const char* pTag = std::strchr(pszText, '<'); pTag; pTag = std::strchr(pTag + 1, '<')) {
        const char* pName = pTag + 1;
        const char* pNameEnd = pName;
        while (IsNameByte(*pNameEnd))
            ++pNameEnd;
        // An end tag, a declaration or a comment names no element to read.
        if (*pName == '/' || *pName == '?' || *pName == '!' || pNameEnd == pName)
            continue;
        if (const char* pColon = static_cast<const char*>(std::memchr(pName, ':', static_cast<std::size_t>(pNameEnd - pName))))
            pName = pColon + 1;
        if (static_cast<std::uint32_t>(pNameEnd - pName) != nNameLength ||
            FindNoCase(pName, 0, nNameLength, pszLocalName, nNameLength) != 0)
            continue;
        const char* pTagEnd = std::strchr(pNameEnd, '>');
        if (!pTagEnd)
            return false;
        if (pTagEnd[-1] == '/') {
            text = CString();
            return true;
        }
        const char* pTextEnd = std::strchr(pTagEnd + 1, '<');
        if (!pTextEnd)
            return false;
        text = CString(pTagEnd + 1, static_cast<std::size_t>(pTextEnd - pTagEnd - 1));
        return true;
    }
    return false;
}
