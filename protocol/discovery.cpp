// The M-SEARCH datagram and the two things read from an answer: the service and the URL.
#include "protocol/discovery.h"

#include "protocol/connection_service.h"
#include "protocol/text_scan.h"
#include "protocol/url_host.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

CString BuildSearch(const CString& hostLine, const char* pszServiceType)
{
    CString request("M-SEARCH * HTTP/1.1\r\n");
    request += hostLine;
    request += CString("ST:") + pszServiceType + "\r\n";
    request += "Man:\"ssdp:discover\"\r\n";
    request += "MX:3\r\n\r\n\r\n";
    return request;
}

} // namespace

CString BuildSearchRequest(const char* pszServiceType)
{
    return BuildSearch(CString("Host:") + kMulticastGroup + ":1900\r\n", pszServiceType);
}

CString BuildSearchRequestV6(const char* pszServiceType)
{
    return BuildSearch("HOST: [FF02::C]:1900\r\n", pszServiceType);
}

namespace {
bool AnswerNames(const char* pData, std::uint32_t nLength, const char* pszServiceType)
{
    // As answers name it, without the "urn:" in front. Every byte received counts, also
    // those behind a NUL.
    const char* pszServiceText = pszServiceType + 4;
    return FindNoCase(pData, 0, nLength, pszServiceText, static_cast<std::uint32_t>(std::strlen(pszServiceText))) >= 0;
}
} // namespace

bool AnswerNamesService(const char* pData, std::uint32_t nLength)
{
    // Every byte received counts, also those behind a NUL.
    return FindConnectionService(std::string_view(pData, nLength)).has_value();
}

bool AnswerNamesFirewallService(const char* pData, std::uint32_t nLength)
{
    return AnswerNames(pData, nLength, kFirewallServiceType);
}

CString AnswerDeviceUrl(const char* pszAnswer)
{
    constexpr char kScheme[] = "http://";
    constexpr std::uint32_t nSchemeLength = sizeof(kScheme) - 1;
    const int nScheme = FindNoCase(pszAnswer, 0, static_cast<std::uint32_t>(std::strlen(pszAnswer)), kScheme, nSchemeLength);
    if (nScheme < 0)
        return CString();
    const char* pUrl = pszAnswer + nScheme + nSchemeLength;
    const char* pLineEnd = std::strstr(pUrl, "\r\n");
    return pLineEnd == nullptr ? CString() : CString(pUrl, static_cast<std::size_t>(pLineEnd - pUrl));
}

CString UrlHost(const CString& url)
{
    const std::string& text = url.str();
    if (text.starts_with('['))
        return ReadBracketedHost(text).strAddress;
    return CString(text.substr(0, text.find_first_of(":/")));
}

CString UrlWithoutScheme(const CString& url)
{
    constexpr char kScheme[] = "http://";
    const std::string text = url.str();
    if (text.size() < sizeof kScheme - 1)
        return url;
    for (std::size_t n = 0; n + 1 < sizeof kScheme; ++n) {
        if (std::tolower(static_cast<unsigned char>(text[n])) != kScheme[n])
            return url;
    }
    return CString(text.substr(sizeof kScheme - 1).c_str());
}
