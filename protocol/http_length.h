// How far an HTTP reply has arrived, judged from its header block: the device may still
// be sending the body that carries its reason.
#pragma once

enum class HttpBodyState {
    HeadersIncomplete, // the empty line that ends the header block has not arrived
    BodyIncomplete,    // fewer bytes follow the header block than its Content-Length gives
    BodyComplete,      // the whole body that Content-Length announces is there
    LengthUnknown,     // the header block gives no Content-Length
};

HttpBodyState ReadHttpBodyState(const char* pszReply);
