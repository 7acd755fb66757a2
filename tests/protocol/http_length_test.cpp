// How much of a reply's body has arrived, read from its header block.
#include "protocol/http_length.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpLengthTest, ReadsTheBodyStateFromTheHeaderBlock)
{
    const struct {
        const char* pszReply;
        HttpBodyState state;
    } cases[] = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n", HttpBodyState::HeadersIncomplete},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\n1234", HttpBodyState::BodyIncomplete},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\n12345", HttpBodyState::BodyComplete},
        {"HTTP/1.1 500 Internal Server Error\r\nCONTENT-LENGTH:0\r\n\r\n", HttpBodyState::BodyComplete},
        {"HTTP/1.1 500 Internal Server Error\r\nServer: x\r\n\r\n<s:Envelope>", HttpBodyState::LengthUnknown},
        // A Content-Length in the body is not the header's.
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n\r\nContent-Length: 0", HttpBodyState::LengthUnknown},
        // A chunked body is given its length only once it is joined whole.
        {"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n<s:Env", HttpBodyState::BodyIncomplete},
        {"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\nContent-Length: 6\r\n\r\n<s:Env",
         HttpBodyState::BodyComplete},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszReply);
        EXPECT_EQ(ReadHttpBodyState(test.pszReply), test.state);
    }
}

} // namespace
