#include "protocol/http_status_line.h"

namespace {
struct StatusPhrase {
    int nStatus;
    const char* pszPhrase;
};

// The phrases of RFC 9110 that a router's web server is likely to send; the device's own
// phrase is not shown, since it is text from the network.
constexpr StatusPhrase kPhrases[] = {
    {301, "Moved Permanently"}, {302, "Found"},           {307, "Temporary Redirect"},
    {400, "Bad Request"},       {401, "Unauthorized"},    {403, "Forbidden"},
    {404, "Not Found"},         {405, "Method Not Allowed"}, {408, "Request Timeout"},
    {412, "Precondition Failed"}, {413, "Content Too Large"}, {415, "Unsupported Media Type"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};
} // namespace

CString HttpStatusLine(int nStatus)
{
    CString line;
    for (const StatusPhrase& phrase : kPhrases) {
        if (phrase.nStatus == nStatus) {
            line.Format("Device Answered HTTP %d %s.", nStatus, phrase.pszPhrase);
            return line;
        }
    }
    line.Format("Device Answered HTTP %d.", nStatus);
    return line;
}
