// The HTTP reply reader: the status line, the header block's framing, the body joined
// from chunks, and the same findings however the reply is cut into pieces.
#include "protocol/http_reply.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {
using Framing = CHttpReplyReader::Framing;

CHttpReplyReader ReadWhole(const std::string& reply)
{
    CHttpReplyReader reader;
    reader.Feed(reply);
    return reader;
}

TEST(HttpReplyTest, ReadsTheStatusFromTwelveBytesBehindAnExactHttp1Prefix)
{
    const struct {
        std::string strText;
        int nExpected;
        bool bArrived;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, true},
        {"HTTP/1.0 405 Method Not Allowed", 405, true},
        {"HTTP/1.1 500", 500, true}, // exactly 12 bytes
        {"HTTP/1.1 50", 0, false},   // 11 bytes: not yet all there
        {"", 0, false},
        {"http/1.1 200 OK", 0, true},
        {"HTTP/2.0 200 OK", 0, true},
        {"HTTP/1.1 2x0 OK", 2, true},
        {"HTTP/1.1 abc", 0, true},
        {"HTTP/1.1-200 OK", 200, true},
        {"HTTP/1.x 200 OK", 200, true},
        {"HTTP/1.1  20 OK", 20, true},
        {"HTTP/1.1 -20 OK", -20, true},
        {"HTTP/1.1 +20 OK", 20, true},
        {"HTTP/1.1 2001 OK", 200, true}, // nothing behind byte 11 counts
        {std::string("HTTP/1.1 20\0" "0 OK", 16), 0, false}, // the text ends at its zero byte
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.strText);
        const CHttpReplyReader reader = ReadWhole(test.strText);
        EXPECT_EQ(reader.StatusCode(), test.nExpected);
        EXPECT_EQ(reader.StatusLineArrived(), test.bArrived);
        EXPECT_EQ(reader.BytesReceived(), test.strText.size());
    }
    EXPECT_TRUE(ReadWhole("http").BeginsWithHttp());
    EXPECT_FALSE(ReadWhole("SSH-2.0-dropbear\r\n").BeginsWithHttp());
}

struct BodyCase {
    const char* pszName;
    std::string strReply;
    Framing nFraming;
    std::string strBody;
    bool bComplete;
    bool bMalformed;
};

void PrintTo(const BodyCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const char kChunked[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
const char kFault[] = "HTTP/1.1 500 Internal Server Error\r\n";

std::vector<BodyCase> BodyCases()
{
    const std::string chunked = kChunked;
    const std::string fault = kFault;
    return {
        {"HeaderBlockNotWholeYet", fault + "Content-Length: 5\r\n", Framing::HeadersIncomplete, "", false, false},
        {"LengthNotReachedYet", fault + "Content-Length: 5\r\n\r\n1234", Framing::ContentLength, "1234", false, false},
        {"LengthReached", fault + "Content-Length: 5\r\n\r\n12345", Framing::ContentLength, "12345", true, false},
        {"BytesBehindTheLengthAreNotRead", fault + "Content-Length: 2\r\n\r\n12345", Framing::ContentLength, "12",
         true, false},
        {"LengthNameInAnyCaseAndNoBlank", fault + "CONTENT-LENGTH:0\r\n\r\n", Framing::ContentLength, "", true, false},
        {"NoLengthRunsToTheClose", fault + "Server: x\r\n\r\n<s:Envelope>", Framing::UntilClose, "<s:Envelope>", false,
         false},
        {"LengthInTheBodyIsNotTheHeaders", fault + "\r\n\r\nContent-Length: 0", Framing::UntilClose,
         "\r\nContent-Length: 0", false, false},
        {"NegativeLengthIsNeverReached", fault + "Content-Length: -1\r\n\r\nx", Framing::ContentLength, "x", false,
         false},
        {"LengthBeyondAnyNumberIsNeverReached", fault + "Content-Length: 9223372036854775808\r\n\r\nx",
         Framing::ContentLength, "x", false, false},
        {"BodyEndsAtAZeroByte", fault + "Content-Length: 3\r\n\r\na" + std::string(1, '\0') + "b",
         Framing::ContentLength, "a", false, false},
        // The chunked coding.
        {"ChunkedOnlyInTheBody", "HTTP/1.1 200 OK\r\n\r\nTransfer-Encoding: chunked\r\n", Framing::UntilClose,
         "Transfer-Encoding: chunked\r\n", false, false},
        {"ChunkedWhole", chunked + "5\r\nHello\r\n6\r\n World\r\n0\r\n\r\n", Framing::Chunked, "Hello World", true,
         false},
        {"ChunkedHeaderNameAndValueInAnyCase", "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         Framing::Chunked, "ab", true, false},
        {"ChunkedBehindAnotherCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         Framing::Chunked, "z", true, false},
        {"ChunkedFramesTheBodyWhateverTheLength",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         Framing::Chunked, "abc", true, false},
        {"HexSizesInEitherCase", chunked + "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n", Framing::Chunked,
         "0123456789abcdefghijk", true, false},
        {"SizeWithLeadingZerosBlanksAndAnExtension", chunked + "003 ;name=\"v\"\r\nabc\r\n0;x\r\n\r\n",
         Framing::Chunked, "abc", true, false},
        {"LineEndsOfLineFeedAlone", chunked + "3\nabc\n0\n\n", Framing::Chunked, "abc", true, false},
        {"TrailersAreNotRead", chunked + "1\r\nx\r\n0\r\nX-Trailer: y\r\n", Framing::Chunked, "x", true, false},
        {"DataMayHoldLineEnds", chunked + "4\r\na\r\nb\r\n0\r\n\r\n", Framing::Chunked, "a\r\nb", true, false},
        {"NoChunkYet", chunked, Framing::Chunked, "", false, false},
        {"CutInsideASizeLine", chunked + "1", Framing::Chunked, "", false, false},
        {"CutBehindTheSizeLinesCr", chunked + "10\r", Framing::Chunked, "", false, false},
        {"CutInsideTheData", chunked + "a\r\n01234", Framing::Chunked, "01234", false, false},
        {"CutBehindTheDatasCr", chunked + "3\r\nabc\r", Framing::Chunked, "abc", false, false},
        {"CutInsideTheLastChunksLine", chunked + "3\r\nabc\r\n0", Framing::Chunked, "abc", false, false},
        {"ChunkedBodyWithAZeroByteIsNeverWhole", chunked + "3\r\na" + std::string(1, '\0') + "b\r\n0\r\n\r\n",
         Framing::Chunked, "a", false, false},
        {"SizeNotHex", chunked + "zz\r\nab\r\n", Framing::Chunked, "", false, true},
        {"SizeNotHexSeenBeforeItsLineEnds", chunked + "g", Framing::Chunked, "", false, true},
        {"SizeWithASign", chunked + "+5\r\nabcde\r\n", Framing::Chunked, "", false, true},
        {"SizeFollowedByGarbage", chunked + "5x\r\nabcde\r\n", Framing::Chunked, "", false, true},
        {"DigitsBehindBlanks", chunked + "5 1\r\n", Framing::Chunked, "", false, true},
        {"CrInsideTheSizeLine", chunked + "5\r1\r\n", Framing::Chunked, "", false, true},
        {"EmptySizeLine", chunked + "\r\n", Framing::Chunked, "", false, true},
        {"ExtensionWithoutASize", chunked + ";x\r\n", Framing::Chunked, "", false, true},
        {"SizeBeyondAnyReply", chunked + "FFFFFFFFFFFFFFFFF\r\n", Framing::Chunked, "", false, true},
        {"DataLongerThanItsSize", chunked + "2\r\nabc\r\n0\r\n\r\n", Framing::Chunked, "ab", false, true},
        {"DataCrNotFollowedByItsLineFeed", chunked + "2\r\nab\rx", Framing::Chunked, "ab", false, true},
    };
}

class HttpReplyBodyTest : public testing::TestWithParam<BodyCase> {
};

TEST_P(HttpReplyBodyTest, ReadsTheRowsBody)
{
    const BodyCase& test = GetParam();
    const CHttpReplyReader reader = ReadWhole(test.strReply);
    EXPECT_EQ(reader.BodyFraming(), test.nFraming);
    EXPECT_EQ(reader.Body(), test.strBody);
    EXPECT_EQ(reader.BodyComplete(), test.bComplete);
    EXPECT_EQ(reader.IsMalformed(), test.bMalformed);
    EXPECT_EQ(reader.BytesReceived(), test.strReply.size());
}

// However TCP cuts the reply, byte by byte or in two pieces anywhere, the reader ends
// with what it finds in the whole.
TEST_P(HttpReplyBodyTest, AnyCutGivesWhatTheWholeGives)
{
    const BodyCase& test = GetParam();
    const std::string& reply = test.strReply;
    for (std::size_t nPiece = 1; nPiece <= 2; ++nPiece) {
        CHttpReplyReader bytewise;
        for (std::size_t i = 0; i < reply.size(); i += nPiece)
            bytewise.Feed(std::string_view(reply).substr(i, nPiece));
        EXPECT_EQ(bytewise.Body(), test.strBody) << nPiece;
        EXPECT_EQ(bytewise.BodyComplete(), test.bComplete) << nPiece;
        EXPECT_EQ(bytewise.IsMalformed(), test.bMalformed) << nPiece;
    }
    for (std::size_t nCut = 0; nCut <= reply.size(); ++nCut) {
        CHttpReplyReader reader;
        reader.Feed(std::string_view(reply).substr(0, nCut));
        reader.Feed(std::string_view(reply).substr(nCut));
        EXPECT_EQ(reader.Body(), test.strBody) << nCut;
        EXPECT_EQ(reader.BodyComplete(), test.bComplete) << nCut;
        EXPECT_EQ(reader.IsMalformed(), test.bMalformed) << nCut;
        EXPECT_EQ(reader.StatusCode(), ReadWhole(reply).StatusCode()) << nCut;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpReplyBodyTest, testing::ValuesIn(BodyCases()),
                         [](const testing::TestParamInfo<BodyCase>& param) { return param.param.pszName; });

TEST(HttpReplyTest, KeepsTheHeaderBlockAndItsLength)
{
    const CHttpReplyReader reader = ReadWhole(std::string(kFault) + "Content-Length: 7\r\nServer: x\r\n\r\nbody");
    EXPECT_EQ(reader.Headers(), std::string(kFault) + "Content-Length: 7\r\nServer: x\r\n");
    EXPECT_EQ(reader.ContentLength(), 7);
    EXPECT_EQ(ReadWhole(std::string(kFault) + "Content-Length: -4\r\n\r\n").ContentLength(), LONG_MAX);
    EXPECT_EQ(ReadWhole(std::string(kFault) + "\r\n").ContentLength(), -1);
}

// The daemon behind the reply names itself in SERVER, in any letter case; the first counts.
TEST(HttpReplyTest, KeepsTheServerField)
{
    const struct {
        const char* pszHeaders;
        const char* pszServer;
    } cases[] = {
        {"SERVER: Debian/12 UPnP/1.1 MiniUPnPd/2.3.1\r\n", "Debian/12 UPnP/1.1 MiniUPnPd/2.3.1"},
        {"server:\tLinux UPnP/1.0\r\nServer: second\r\n", "Linux UPnP/1.0"},
        {"Server:\r\n", ""},
        {"X-Server: no\r\n", ""},
        {"", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszHeaders);
        EXPECT_EQ(ReadWhole(std::string(kFault) + test.pszHeaders + "\r\nServer: body").Server(), test.pszServer);
    }
    EXPECT_EQ(ReadWhole(std::string(kFault) + "Server: not yet").Server(), "");
}

TEST(HttpReplyTest, CountsEveryByteWhateverItReads)
{
    CHttpReplyReader reader;
    const std::string zeros(3000, '\0');
    reader.Feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nab");
    reader.Feed(zeros);
    EXPECT_EQ(reader.BytesReceived(), 40u + zeros.size());
    EXPECT_EQ(reader.Body(), "a");
}
} // namespace
