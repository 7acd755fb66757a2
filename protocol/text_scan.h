// The small text rules the protocol readers share: case-folded search and comparison,
// hexadecimal digits and decimal numbers, all by hand over plain bytes.
#pragma once

#include "platform/string.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// ASCII-only case folding ('A'..'Z'); positions count from the text's first byte.
// The range [nStart, nEnd) need not end at a NUL; a NUL inside it is an ordinary byte.
int FindNoCase(const char* pszText, std::uint32_t nStart, std::uint32_t nEnd, const char* pszPattern,
               std::uint32_t nPatternLength);

// Only 'A'..'Z' fold: the bytes of a device's code page must compare as themselves.
char FoldAscii(char ch);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

bool TextEquals(const CString& a, const char* pszB);

// 0..15 for a hexadecimal digit in either case, -1 for any other byte.
int HexDigitValue(char ch);

// nLength bytes read as strtol reads decimal: leading white space, one optional sign, digits
// up to the first other byte; no digits give 0, and a value too large saturates.
long ReadDecimal(const char* pch, std::size_t nLength);
