// The result codes of NAT-PMP and PCP as a user reads them: "PROTOCOL Error N (NAME): plain
// words." from a table of the codes a standard defines.
#pragma once

#include "platform/string.h"

#include <span>

struct ResultWords {
    unsigned nCode;
    const char* pszName;
    const char* pszPlainWords;
};

// The line for nCode; a code the table lacks gets "PROTOCOL Error N.".
CString FormatResultLine(const char* pszProtocol, std::span<const ResultWords> table, unsigned nCode);
