// The HTTP reply read forward: status line, header block, then the body by its framing.
// Chunk-size lines may end in CR LF or LF alone and may carry chunk extensions (RFC 9112,
// section 7.1); a size line cut between two chunks simply goes on in the next.
#include "protocol/http_reply.h"

#include "protocol/text_scan.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// Far beyond the reply cap of the connection: a size this large is no size at all.
constexpr std::size_t kLargestChunk = std::size_t{1} << 30;
constexpr char kBlankLine[] = "\r\n\r\n";
constexpr std::string_view kContentLength = "content-length:";
constexpr std::string_view kTransferEncoding = "Transfer-Encoding:";
constexpr std::string_view kServer = "server:";
} // namespace

bool CHttpReplyReader::BeginsWithHttp() const
{
    return StartsWithNoCase(m_strStart, "HTTP");
}

void CHttpReplyReader::Feed(std::string_view bytes)
{
    m_nBytesReceived += bytes.size();
    ReadStatusLine(bytes);
    if (m_bTextEnded || m_bMalformed)
        return;
    if (m_nFraming == Framing::HeadersIncomplete)
        FeedHeaders(bytes);
    if (m_nFraming != Framing::HeadersIncomplete && !bytes.empty())
        FeedBody(bytes);
}

// The first 12 bytes of the reply's text, wherever its header block ends.
void CHttpReplyReader::ReadStatusLine(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size() && m_strStart.size() < kStatusBytes && !m_bStatusEnded; ++i) {
        m_bStatusEnded = bytes[i] == '\0';
        if (m_bStatusEnded)
            return;
        m_strStart += bytes[i];
    }
    // The minor version and the separator are not looked at: devices vary there.
    if (m_nStatus == 0 && m_strStart.size() == kStatusBytes && m_strStart.compare(0, 7, "HTTP/1.") == 0)
        m_nStatus = static_cast<int>(ReadDecimal(m_strStart.data() + 9, 3));
}

void CHttpReplyReader::FeedHeaders(std::string_view& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && m_nFraming == Framing::HeadersIncomplete) {
        // Bytes up to the next CR or zero byte only lengthen the block: taken as one run.
        if (m_nBlankLineMatched == 0) {
            std::size_t nRun = i;
            while (nRun < bytes.size() && bytes[nRun] != '\r' && bytes[nRun] != '\0')
                ++nRun;
            m_strHeaders.append(bytes.data() + i, nRun - i);
            i = nRun;
            if (i == bytes.size())
                break;
        }
        const char ch = bytes[i++];
        if (ch == '\0') {
            m_bTextEnded = true;
            bytes = std::string_view();
            return;
        }
        m_strHeaders += ch;
        if (ch == kBlankLine[m_nBlankLineMatched])
            ++m_nBlankLineMatched;
        else
            m_nBlankLineMatched = ch == '\r' ? 1 : 0;
        if (m_nBlankLineMatched == 4)
            ReadHeaderBlock();
    }
    bytes.remove_prefix(i);
}

void CHttpReplyReader::ReadHeaderBlock()
{
    // Kept through the CR LF of the last line, so that every line ends in one.
    m_strHeaders.resize(m_strHeaders.size() - 2);
    bool bChunked = false;
    bool bHasLength = false;
    std::size_t nLine = m_strHeaders.find("\r\n");
    while (nLine != std::string::npos && nLine + 2 < m_strHeaders.size()) {
        const std::size_t nStart = nLine + 2;
        nLine = m_strHeaders.find("\r\n", nStart);
        const std::string_view line(m_strHeaders.data() + nStart, nLine - nStart);
        if (!bHasLength && StartsWithNoCase(line, kContentLength)) {
            bHasLength = true;
            const long nLength = ReadDecimal(line.data() + kContentLength.size(), line.size() - kContentLength.size());
            // A negative length reads as none that could ever be complete.
            m_nContentLength = nLength >= 0 ? nLength : LONG_MAX;
        }
        if (m_strServer.empty() && StartsWithNoCase(line, kServer)) {
            std::string_view value = line.substr(kServer.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            m_strServer.assign(value);
        }
        if (StartsWithNoCase(line, kTransferEncoding)) {
            const std::string_view value = line.substr(kTransferEncoding.size());
            bChunked = bChunked || FindNoCase(value.data(), 0, static_cast<std::uint32_t>(value.size()), "chunked", 7) >= 0;
        }
    }
    // The chunked coding frames the body whatever length the header block also gives.
    if (bChunked)
        m_nFraming = Framing::Chunked;
    else if (bHasLength)
        m_nFraming = Framing::ContentLength;
    else
        m_nFraming = Framing::UntilClose;
    m_bBodyComplete = m_nFraming == Framing::ContentLength && m_nContentLength == 0;
}

void CHttpReplyReader::FeedBody(std::string_view bytes)
{
    switch (m_nFraming) {
    case Framing::Chunked:
        FeedChunked(bytes);
        return;
    case Framing::ContentLength: {
        // Bytes behind the announced body are never read.
        const auto nLength = static_cast<std::size_t>(m_nContentLength);
        AppendBody(bytes.substr(0, std::min(nLength - m_nBodyBytesRead, bytes.size())));
        m_bBodyComplete = !m_bBodyCut && m_nBodyBytesRead == nLength;
        return;
    }
    case Framing::UntilClose:
        AppendBody(bytes);
        return;
    case Framing::HeadersIncomplete:
        return;
    }
}

void CHttpReplyReader::AppendBody(std::string_view data)
{
    m_nBodyBytesRead += data.size();
    if (m_bBodyCut)
        return;
    const void* pZero = std::memchr(data.data(), '\0', data.size());
    if (pZero != nullptr) {
        data = data.substr(0, static_cast<std::size_t>(static_cast<const char*>(pZero) - data.data()));
        m_bBodyCut = true;
    }
    m_strBody.append(data);
}

void CHttpReplyReader::FeedChunked(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && !m_bMalformed && m_nChunkState != ChunkState::Done) {
        if (m_nChunkState == ChunkState::Data) {
            const std::size_t nTaken = std::min(m_nChunkLeft, bytes.size() - i);
            AppendBody(bytes.substr(i, nTaken));
            i += nTaken;
            m_nChunkLeft -= nTaken;
            if (m_nChunkLeft == 0)
                m_nChunkState = ChunkState::DataEnd;
            continue;
        }
        const char ch = bytes[i++];
        switch (m_nChunkState) {
        case ChunkState::DataEnd:
            if (ch == '\r')
                m_nChunkState = ChunkState::DataEndCr;
            else if (ch == '\n')
                m_nChunkState = ChunkState::SizeLine;
            else
                m_bMalformed = true;
            break;
        case ChunkState::DataEndCr:
            if (ch == '\n')
                m_nChunkState = ChunkState::SizeLine;
            else
                m_bMalformed = true;
            break;
        default:
            m_bMalformed = !FeedSizeLine(ch);
            break;
        }
    }
    m_bBodyComplete = m_nChunkState == ChunkState::Done && !m_bBodyCut;
}

// One byte of a size line: hex digits, blanks, then an optional extension, then the line
// end. False as soon as the line can no longer be one.
bool CHttpReplyReader::FeedSizeLine(char ch)
{
    if (ch == '\n') {
        if (!m_bSizeHasDigits)
            return false;
        m_nChunkLeft = m_nChunkSize;
        m_nChunkState = m_nChunkSize == 0 ? ChunkState::Done : ChunkState::Data;
        m_nChunkSize = 0;
        m_bSizeHasDigits = false;
        m_bSizeBlanks = false;
        return true;
    }
    if (m_nChunkState == ChunkState::Extension)
        return true;
    // Only a CR right in front of the line end belongs to it.
    if (m_nChunkState == ChunkState::SizeLineCr)
        return false;
    if (ch == '\r') {
        m_nChunkState = ChunkState::SizeLineCr;
        return true;
    }
    const int nDigit = HexDigitValue(ch);
    if (nDigit >= 0 && !m_bSizeBlanks) {
        m_bSizeHasDigits = true;
        m_nChunkSize = m_nChunkSize * 16 + static_cast<std::size_t>(nDigit);
        return m_nChunkSize <= kLargestChunk;
    }
    if (!m_bSizeHasDigits)
        return false;
    if (ch == ' ' || ch == '\t') {
        m_bSizeBlanks = true;
        return true;
    }
    if (ch == ';') {
        m_nChunkState = ChunkState::Extension;
        return true;
    }
    return false;
}
