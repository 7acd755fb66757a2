// Replies sent with "Transfer-Encoding: chunked", as the judgement must read them: the
// header block, then the chunks' data joined, without the chunk-size lines.
#pragma once

#include "platform/string.h"

#include <string>

enum class ReplyBody {
    AsReceived, // not chunked, or its header block has not arrived whole
    Incomplete, // chunked, the last chunk not yet there
    Complete,   // chunked, up to the last chunk (trailers are not read)
    Malformed,  // a chunk size that is no hexadecimal number, or data not ended by a line end
};

struct JoinedReply {
    CString strText;
    ReplyBody nBody = ReplyBody::AsReceived;
};

// Works on the whole reply so far: a reply that goes on arriving is joined again. Once
// the last chunk is in, the header block also gives the joined body's Content-Length,
// as decoding the coding does, so the reply reads as whole; until then it has none.
JoinedReply JoinChunkedReply(const CString& reply);

// Whether a header block names the chunked transfer coding.
bool NamesChunkedCoding(const std::string& headers);
