#include "protocol/http_length.h"

#include "protocol/chunked_reply.h"
#include "protocol/text_scan.h"

#include <cstdint>
#include <cstring>
#include <string>

HttpBodyState ReadHttpBodyState(const char* pszReply)
{
    const char* pHeaderEnd = std::strstr(pszReply, "\r\n\r\n");
    if (!pHeaderEnd)
        return HttpBodyState::HeadersIncomplete;
    const std::uint32_t nHeaderBlock = static_cast<std::uint32_t>(pHeaderEnd - pszReply + 2);
    constexpr char kField[] = "\r\ncontent-length:";
    constexpr std::uint32_t nFieldLength = sizeof(kField) - 1;
    const int nField = FindNoCase(pszReply, 0, nHeaderBlock, kField, nFieldLength);
    if (nField < 0) {
        // A chunked body still being joined: once whole, it carries its length.
        return NamesChunkedCoding(std::string(pszReply, nHeaderBlock)) ? HttpBodyState::BodyIncomplete
                                                                       : HttpBodyState::LengthUnknown;
    }
    const char* pValue = pszReply + nField + nFieldLength;
    const long nLength = ReadDecimal(pValue, std::strcspn(pValue, "\r\n"));
    const std::size_t nBody = std::strlen(pHeaderEnd + 4);
    return nLength >= 0 && nBody >= static_cast<std::size_t>(nLength) ? HttpBodyState::BodyComplete
                                                                         : HttpBodyState::BodyIncomplete;
}
