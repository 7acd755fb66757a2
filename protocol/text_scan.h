// The five text-scanning rules every reply is read with; there is no XML or HTTP
// parser. Stateless, never failing: "not found" is -1, an empty text or 0.
#pragma once

#include "platform/string.h"

#include <cstddef>
#include <cstdint>

// ASCII-only case folding ('A'..'Z'); positions count from the text's first byte.
// The range [nStart, nEnd) need not end at a NUL; a NUL inside it is an ordinary byte.
int FindNoCase(const char* pszText, std::uint32_t nStart, std::uint32_t nEnd, const char* pszPattern,
               std::uint32_t nPatternLength);

// Empty markers stand for "no marker"; a null pszRequired for "no requirement".
CString ExtractBetween(const char* pszText, const char* pszBegin, const char* pszEnd,
                       const char* pszRequired = nullptr);

// The bytes between the last chDelimiter before the first exact occurrence of pszTag and the tag.
CString ValueBeforeTag(const char* pszText, const char* pszTag, char chDelimiter);

// The three-digit code of an "HTTP/1." status line; 0 while fewer than 12 bytes are there.
int HttpStatusCode(const char* pszText);

bool TextEquals(const CString& a, const char* pszB);

// nLength bytes read as strtol reads decimal: leading white space, one optional sign, digits
// up to the first other byte; no digits give 0, and a value too large saturates.
long ReadDecimal(const char* pch, std::size_t nLength);
