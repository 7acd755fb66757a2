#include "protocol/http_length.h"

#include "protocol/chunked_reply.h"
#include "protocol/text_scan.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// Where the header block ends and what its Content-Length gives (-1: no such field).
struct HeaderBlock {
    const char* pEnd = nullptr; // the empty line; null while it has not arrived
    long nLength = -1;
    bool bChunked = false;      // no length, but a chunked body still being joined
};

HeaderBlock ReadHeaderBlock(const char* pszReply)
{
    HeaderBlock block;
    block.pEnd = std::strstr(pszReply, "\r\n\r\n");
    if (!block.pEnd)
        return block;
    const std::uint32_t nHeaderBlock = static_cast<std::uint32_t>(block.pEnd - pszReply + 2);
    constexpr char kField[] = "\r\ncontent-length:";
    constexpr std::uint32_t nFieldLength = sizeof(kField) - 1;
    const int nField = FindNoCase(pszReply, 0, nHeaderBlock, kField, nFieldLength);
    if (nField < 0) {
        block.bChunked = NamesChunkedCoding(std::string(pszReply, nHeaderBlock));
        return block;
    }
    const char* pValue = pszReply + nField + nFieldLength;
    // A negative length reads as none that could ever be complete.
    const long nLength = ReadDecimal(pValue, std::strcspn(pValue, "\r\n"));
    block.nLength = nLength >= 0 ? nLength : LONG_MAX;
    return block;
}
} // namespace

HttpBodyState ReadHttpBodyState(const char* pszReply)
{
    const HeaderBlock block = ReadHeaderBlock(pszReply);
    if (!block.pEnd)
        return HttpBodyState::HeadersIncomplete;
    // A chunked body still being joined: once whole, it carries its length.
    if (block.nLength < 0)
        return block.bChunked ? HttpBodyState::BodyIncomplete : HttpBodyState::LengthUnknown;
    const std::size_t nBody = std::strlen(block.pEnd + 4);
    return nBody >= static_cast<std::size_t>(block.nLength) ? HttpBodyState::BodyComplete
                                                            : HttpBodyState::BodyIncomplete;
}

std::size_t HttpReplyLength(const char* pszReply)
{
    const HeaderBlock block = ReadHeaderBlock(pszReply);
    if (!block.pEnd || block.nLength < 0)
        return 0;
    const std::size_t nHeaders = static_cast<std::size_t>(block.pEnd + 4 - pszReply);
    const std::size_t nBody = std::strlen(block.pEnd + 4);
    return nBody >= static_cast<std::size_t>(block.nLength) ? nHeaders + static_cast<std::size_t>(block.nLength) : 0;
}
