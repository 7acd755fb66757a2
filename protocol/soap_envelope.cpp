// The headers and the envelope of every SOAP request, in their POST and M-POST forms.
// Each request is written into one string in order: a listing's walk builds one request
// per entry.
#include "protocol/soap_envelope.h"

#include "protocol/url_host.h"

#include <charconv>
#include <string>

namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncodingStyle[] = "http://schemas.xmlsoap.org/soap/encoding/";

void AppendDecimal(std::string& text, unsigned long long nValue)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, nValue);
    text.append(digits, result.ptr);
}

std::string BuildBody(const char* pszServiceType, const char* pszAction, std::initializer_list<SoapArgument> arguments)
{
    std::string body;
    body.reserve(512);
    body += "<?xml version=\"1.0\"?>\r\n";
    body += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
    body += kEnvelopeNamespace;
    body += "\" SOAP-ENV:encodingStyle=\"";
    body += kEncodingStyle;
    body += "\">\r\n<SOAP-ENV:Body>\r\n<m:";
    body += pszAction;
    body += " xmlns:m=\"";
    body += pszServiceType;
    body += "\">\r\n";
    for (const SoapArgument& argument : arguments) {
        body += '<';
        body += argument.pszElement;
        body += " xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"";
        body += argument.pszType;
        body += "\">";
        body += XmlEscape(argument.strValue).str();
        body += "</";
        body += argument.pszElement;
        body += ">\r\n";
    }
    body += "</m:";
    body += pszAction;
    body += ">\r\n</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>\r\n";
    return body;
}

} // namespace

CString BuildSoapRequest(const SoapTarget& target, const char* pszAction,
                         std::initializer_list<SoapArgument> arguments, bool bMPost)
{
    const std::string body = BuildBody(target.strServiceType, pszAction, arguments);

    std::string request;
    request.reserve(body.size() + 512);
    request += bMPost ? "M-POST " : "POST ";
    request += target.strControlUrl.str();
    request += " HTTP/1.1\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n";
    if (bMPost) {
        request += "MAN: \"";
        request += kEnvelopeNamespace;
        request += "\"; ns=01\r\n";
    }
    request += bMPost ? "01-SOAPACTION:" : "SOAPAction:";
    request += " \"";
    request += target.strServiceType.str();
    request += '#';
    request += pszAction;
    request += "\"\r\nUser-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\nHost: ";
    request += HostInUrl(target.strHost).str();
    request += ':';
    AppendDecimal(request, target.nPort);
    request += "\r\nContent-Length: ";
    AppendDecimal(request, body.size());
    request += "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    // The extra CR LF after the empty line is not counted in Content-Length.
    request += "Pragma: no-cache\r\n\r\n\r\n";
    request += body;
    return CString(std::move(request));
}

CString DecimalText(unsigned nValue)
{
    std::string text;
    AppendDecimal(text, nValue);
    return CString(std::move(text));
}
