// One HTTP request as a test's router takes it in, in whatever pieces it arrives: the
// header block, the action it names and whether all of it is in. Shared by the scripted
// router, the hostile device and the bench's segmented router.
#pragma once

#include <cstddef>
#include <string>

class CHttpRequestReader {
public:
    void Append(const char* pData, std::size_t nLength);

    // Every byte taken in, the request's and any that came after it.
    const std::string& Received() const { return m_strReceived; }
    bool HasHeaders() const { return m_nWhole != std::string::npos; }
    // "GET", or the SOAP action named by SOAPAction or 01-SOAPACTION ("?" when it names
    // none); empty until the header block is in.
    const std::string& Action() const { return m_strAction; }
    // The header block, the extra CR LF the engine puts behind it and the body that
    // Content-Length counts.
    bool IsWhole() const { return HasHeaders() && m_strReceived.size() >= m_nWhole; }

private:
    std::string m_strReceived;
    std::string m_strAction;
    std::size_t m_nWhole = std::string::npos;
};

// The value of a header line, letter case of the name ignored, without the blanks in
// front; empty when absent.
std::string HttpHeaderValue(const std::string& headers, const char* pszName);
