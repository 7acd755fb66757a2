// Chunked replies joined for the judgement: every way the coding is written, every way a
// reply can be cut while it arrives, the length a whole one gains, and the sizes and line
// ends that make it malformed.
#include "protocol/chunked_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";

struct ChunkedCase {
    const char* pszName;
    std::string strReply;
    std::string strJoined;
    ReplyBody nBody;
};

void PrintTo(const ChunkedCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

// A whole chunked reply joined: the header block gains the body's Content-Length.
std::string Whole(const std::string& header, const std::string& body)
{
    return header.substr(0, header.size() - 2) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::vector<ChunkedCase> Cases()
{
    const std::string header = kHeader;
    return {
        {"NotChunkedIsLeftAsReceived", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n5\r\nab", "", ReplyBody::AsReceived},
        {"HeaderNotWholeYet", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", "", ReplyBody::AsReceived},
        {"ChunkedOnlyInTheBody", "HTTP/1.1 200 OK\r\n\r\nTransfer-Encoding: chunked\r\n", "", ReplyBody::AsReceived},
        {"Whole", header + "5\r\nHello\r\n6\r\n World\r\n0\r\n\r\n", Whole(header, "Hello World"),
         ReplyBody::Complete},
        {"HeaderNameAndValueInAnyCase",
         "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         Whole("HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n", "ab"), ReplyBody::Complete},
        {"ChunkedBehindAnotherCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         Whole("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "z"), ReplyBody::Complete},
        {"HexSizesInEitherCase", header + "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n",
         Whole(header, "0123456789abcdefghijk"), ReplyBody::Complete},
        {"SizeWithLeadingZerosBlanksAndAnExtension", header + "003 ;name=\"v\"\r\nabc\r\n0;x\r\n\r\n",
         Whole(header, "abc"), ReplyBody::Complete},
        {"LineEndsOfLineFeedAlone", header + "3\nabc\n0\n\n", Whole(header, "abc"), ReplyBody::Complete},
        {"TrailersAreNotRead", header + "1\r\nx\r\n0\r\nX-Trailer: y\r\n", Whole(header, "x"), ReplyBody::Complete},
        {"DataMayHoldLineEnds", header + "4\r\na\r\nb\r\n0\r\n\r\n", Whole(header, "a\r\nb"), ReplyBody::Complete},
        {"NoChunkYet", header, header, ReplyBody::Incomplete},
        {"CutInsideASizeLine", header + "1", header, ReplyBody::Incomplete},
        {"CutBehindTheSizeLinesCr", header + "10\r", header, ReplyBody::Incomplete},
        {"CutInsideTheData", header + "a\r\n01234", header + "01234", ReplyBody::Incomplete},
        {"CutBehindTheData", header + "3\r\nabc", header + "abc", ReplyBody::Incomplete},
        {"CutBehindTheDatasCr", header + "3\r\nabc\r", header + "abc", ReplyBody::Incomplete},
        {"CutBeforeTheLastChunk", header + "3\r\nabc\r\n", header + "abc", ReplyBody::Incomplete},
        {"CutInsideTheLastChunksLine", header + "3\r\nabc\r\n0", header + "abc", ReplyBody::Incomplete},
        {"SizeNotHex", header + "zz\r\nab\r\n", header, ReplyBody::Malformed},
        {"SizeNotHexSeenBeforeItsLineEnds", header + "g", header, ReplyBody::Malformed},
        {"SizeWithASign", header + "+5\r\nabcde\r\n", header, ReplyBody::Malformed},
        {"SizeFollowedByGarbage", header + "5x\r\nabcde\r\n", header, ReplyBody::Malformed},
        {"EmptySizeLine", header + "\r\n", header, ReplyBody::Malformed},
        {"SizeBeyondAnyReply", header + "FFFFFFFFFFFFFFFFF\r\n", header, ReplyBody::Malformed},
        {"DataLongerThanItsSize", header + "2\r\nabc\r\n0\r\n\r\n", header + "ab", ReplyBody::Malformed},
    };
}

class ChunkedReplyTest : public testing::TestWithParam<ChunkedCase> {
};

TEST_P(ChunkedReplyTest, JoinsAsTheRowSays)
{
    const ChunkedCase& test = GetParam();
    const JoinedReply joined = JoinChunkedReply(CString(test.strReply));
    EXPECT_EQ(joined.nBody, test.nBody);
    EXPECT_EQ(joined.strText.str(), test.nBody == ReplyBody::AsReceived ? test.strReply : test.strJoined);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChunkedReplyTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ChunkedCase>& param) { return param.param.pszName; });

TEST(ChunkedReplyTest, EveryCutOfAReplyJoinsToAPrefixOfTheWhole)
{
    const std::string reply = std::string(kHeader) + "7\r\n<a>1</a\r\n1;e=1\r\n>\r\n5\r\n<b/>\n\r\n0\r\n\r\n";
    const std::string body = "<a>1</a><b/>\n";
    for (std::size_t nCut = std::string(kHeader).size(); nCut <= reply.size(); ++nCut) {
        SCOPED_TRACE(nCut);
        const JoinedReply joined = JoinChunkedReply(CString(reply.substr(0, nCut)));
        if (nCut >= reply.size() - 2) {
            EXPECT_EQ(joined.nBody, ReplyBody::Complete);
            EXPECT_EQ(joined.strText.str(), Whole(kHeader, body));
        } else {
            EXPECT_EQ(joined.nBody, ReplyBody::Incomplete);
            EXPECT_EQ((kHeader + body).rfind(joined.strText.str(), 0), 0u);
        }
    }
}
} // namespace
