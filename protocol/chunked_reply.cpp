// The chunked transfer coding (RFC 9112, section 7.1) undone over the reply so far.
// Size lines may end in CR LF or LF alone and may carry chunk extensions.
#include "protocol/chunked_reply.h"

#include "protocol/text_scan.h"

#include <algorithm>
#include <string>

namespace {
// Far beyond the reply cap of the connection: a size this large is no size at all.
constexpr unsigned long kLargestChunk = 1UL << 30;

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// A size line without its line end: hex digits, blanks, then an optional extension.
// False for anything else; a line cut short is judged on what is there.
bool ReadSize(const std::string& line, unsigned long& nSize)
{
    std::size_t i = 0;
    nSize = 0;
    for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
        nSize = nSize * 16 + static_cast<unsigned long>(HexValue(line[i]));
        if (nSize > kLargestChunk)
            return false;
    }
    if (i == 0 && !line.empty())
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i == line.size() || line[i] == ';';
}
} // namespace

bool NamesChunkedCoding(const std::string& headers)
{
    for (std::size_t nLine = 0; nLine < headers.size();) {
        std::size_t nEnd = headers.find("\r\n", nLine);
        if (nEnd == std::string::npos)
            nEnd = headers.size();
        const std::string line = headers.substr(nLine, nEnd - nLine);
        const auto nLength = static_cast<std::uint32_t>(line.size());
        if (FindNoCase(line.c_str(), 0, nLength, "Transfer-Encoding:", 18) == 0 &&
            FindNoCase(line.c_str(), 18, nLength, "chunked", 7) >= 0)
            return true;
        nLine = nEnd + 2;
    }
    return false;
}

JoinedReply JoinChunkedReply(const CString& reply)
{
    const std::string& text = reply.str();
    const std::size_t nHeaderEnd = text.find("\r\n\r\n");
    if (nHeaderEnd == std::string::npos || !NamesChunkedCoding(text.substr(0, nHeaderEnd + 2)))
        return JoinedReply{reply, ReplyBody::AsReceived};

    std::string joined = text.substr(0, nHeaderEnd + 4);
    std::size_t nPos = nHeaderEnd + 4;
    for (;;) {
        const std::size_t nLineEnd = text.find('\n', nPos);
        std::string line = text.substr(nPos, nLineEnd == std::string::npos ? nLineEnd : nLineEnd - nPos);
        // Also on a line cut right behind its CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        unsigned long nSize = 0;
        if (!ReadSize(line, nSize) || (nLineEnd != std::string::npos && line.empty()))
            return JoinedReply{CString(joined), ReplyBody::Malformed};
        if (nLineEnd == std::string::npos)
            return JoinedReply{CString(joined), ReplyBody::Incomplete};
        if (nSize == 0) {
            const std::size_t nBody = joined.size() - (nHeaderEnd + 4);
            joined.insert(nHeaderEnd + 2, "Content-Length: " + std::to_string(nBody) + "\r\n");
            return JoinedReply{CString(joined), ReplyBody::Complete};
        }

        const std::size_t nData = nLineEnd + 1;
        const std::size_t nAvailable = text.size() - nData;
        joined.append(text, nData, std::min<std::size_t>(nSize, nAvailable));
        if (nAvailable < nSize)
            return JoinedReply{CString(joined), ReplyBody::Incomplete};

        std::size_t nAfter = nData + nSize;
        if (nAfter < text.size() && text[nAfter] == '\r')
            ++nAfter;
        if (nAfter == text.size())
            return JoinedReply{CString(joined), ReplyBody::Incomplete};
        if (text[nAfter] != '\n')
            return JoinedReply{CString(joined), ReplyBody::Malformed};
        nPos = nAfter + 1;
    }
}
