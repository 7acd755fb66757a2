#include "protocol/result_lines.h"

CString FormatResultLine(const char* pszProtocol, std::span<const ResultWords> table, unsigned nCode)
{
    CString line;
    for (const ResultWords& known : table) {
        if (known.nCode == nCode) {
            line.Format("%s Error %u (%s): %s", pszProtocol, nCode, known.pszName, known.pszPlainWords);
            return line;
        }
    }
    line.Format("%s Error %u.", pszProtocol, nCode);
    return line;
}
