#include "tests/support/http_request_reader.h"

#include <cctype>
#include <cstdlib>

namespace {
bool StartsWithNoCase(const char* pszText, const char* pszPrefix, std::size_t nLength)
{
    for (std::size_t i = 0; i < nLength; ++i) {
        if (std::tolower(static_cast<unsigned char>(pszText[i])) != std::tolower(static_cast<unsigned char>(pszPrefix[i])))
            return false;
    }
    return true;
}

std::string ActionOf(const std::string& headers)
{
    if (headers.rfind("GET ", 0) == 0)
        return "GET";
    std::string value = HttpHeaderValue(headers, "SOAPAction");
    if (value.empty())
        value = HttpHeaderValue(headers, "01-SOAPACTION");
    const std::size_t nHash = value.find('#');
    if (nHash == std::string::npos)
        return "?";
    const std::size_t nQuote = value.find('"', nHash);
    return value.substr(nHash + 1, nQuote == std::string::npos ? std::string::npos : nQuote - nHash - 1);
}
} // namespace

std::string HttpHeaderValue(const std::string& headers, const char* pszName)
{
    const std::size_t nNameLength = std::char_traits<char>::length(pszName);
    std::size_t nLine = 0;
    while (nLine < headers.size()) {
        std::size_t nEnd = headers.find("\r\n", nLine);
        if (nEnd == std::string::npos)
            nEnd = headers.size();
        if (nEnd - nLine > nNameLength && headers[nLine + nNameLength] == ':' &&
            StartsWithNoCase(headers.c_str() + nLine, pszName, nNameLength)) {
            std::size_t nValue = nLine + nNameLength + 1;
            while (nValue < nEnd && headers[nValue] == ' ')
                ++nValue;
            return headers.substr(nValue, nEnd - nValue);
        }
        nLine = nEnd + 2;
    }
    return {};
}

void CHttpRequestReader::Append(const char* pData, std::size_t nLength)
{
    m_strReceived.append(pData, nLength);
    if (HasHeaders())
        return;
    const std::size_t nBlankLine = m_strReceived.find("\r\n\r\n");
    if (nBlankLine == std::string::npos)
        return;
    const std::string headers = m_strReceived.substr(0, nBlankLine + 4);
    m_strAction = ActionOf(headers);
    // The engine's requests carry one CR LF more after the blank line than Content-Length counts.
    m_nWhole = nBlankLine + 4 + 2 + std::strtoul(HttpHeaderValue(headers, "Content-Length").c_str(), nullptr, 10);
}
