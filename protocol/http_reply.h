// CHttpReplyReader: one HTTP reply read as it arrives, fed once per chunk. It keeps the
// status, the header block, how the body is framed (Content-Length, the chunked coding,
// or up to the close) and the body so far; each byte is looked at a bounded number of times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CHttpReplyReader {
public:
    // How the header block says the body ends.
    enum class Framing {
        HeadersIncomplete, // the empty line that ends the header block has not arrived
        ContentLength,     // after the number of bytes Content-Length gives
        Chunked,           // at the last chunk of the chunked coding
        UntilClose,        // neither: the device's close ends it
    };

    void Feed(std::string_view bytes);
    void Reset() { *this = CHttpReplyReader(); }

    // Every byte fed, zero bytes and those behind the body included.
    std::size_t BytesReceived() const { return m_nBytesReceived; }

    // The 12 bytes of "HTTP/1.x NNN" have arrived, whatever they say.
    bool StatusLineArrived() const { return m_strStart.size() == kStatusBytes; }
    // The reply begins with "HTTP" in any letter case.
    bool BeginsWithHttp() const;
    // The three digits behind an exact "HTTP/1."; 0 until they arrive, or for any other start.
    int StatusCode() const { return m_nStatus; }

    Framing BodyFraming() const { return m_nFraming; }
    // The header block through the CR LF of its last line; empty until it is whole.
    const std::string& Headers() const { return m_strHeaders; }
    // The first SERVER field's value, the blanks in front left out; empty without one.
    const std::string& Server() const { return m_strServer; }
    // -1 without the field; a negative or unreachable length reads as the largest.
    long ContentLength() const { return m_nContentLength; }
    // The body so far, chunks joined; it ends at its first zero byte.
    const std::string& Body() const { return m_strBody; }
    // The whole body is in: its length reached, or its last chunk read, and no zero byte in it.
    bool BodyComplete() const { return m_bBodyComplete; }
    // A chunk size that is no hexadecimal number, or chunk data not ended by a line end.
    bool IsMalformed() const { return m_bMalformed; }

private:
    static constexpr std::size_t kStatusBytes = 12;

    enum class ChunkState { SizeLine, SizeLineCr, Extension, Data, DataEnd, DataEndCr, Done };

    void ReadStatusLine(std::string_view bytes);
    void FeedHeaders(std::string_view& bytes);
    void ReadHeaderBlock();
    void FeedBody(std::string_view bytes);
    void FeedChunked(std::string_view bytes);
    bool FeedSizeLine(char ch);
    void AppendBody(std::string_view data);

    std::size_t m_nBytesReceived = 0;
    std::string m_strStart;
    int m_nStatus = 0;
    bool m_bStatusEnded = false; // a zero byte came before the 12th
    // A zero byte ends the text of the reply; later bytes only count.
    bool m_bTextEnded = false;

    std::string m_strHeaders;
    unsigned m_nBlankLineMatched = 0;
    Framing m_nFraming = Framing::HeadersIncomplete;
    long m_nContentLength = -1;
    std::string m_strServer;

    std::string m_strBody;
    std::size_t m_nBodyBytesRead = 0;
    bool m_bBodyCut = false;
    bool m_bBodyComplete = false;
    bool m_bMalformed = false;

    ChunkState m_nChunkState = ChunkState::SizeLine;
    std::size_t m_nChunkSize = 0;
    bool m_bSizeHasDigits = false;
    bool m_bSizeBlanks = false;
    std::size_t m_nChunkLeft = 0;
};
