// The headers and the envelope of every SOAP request, in their POST and M-POST forms.
#include "protocol/soap_envelope.h"

#include "protocol/url_host.h"

namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncodingStyle[] = "http://schemas.xmlsoap.org/soap/encoding/";

CString BuildBody(const char* pszServiceType, const char* pszAction, std::initializer_list<SoapArgument> arguments)
{
    CString body("<?xml version=\"1.0\"?>\r\n");
    body += CString("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kEnvelopeNamespace + "\" SOAP-ENV:encodingStyle=\""
        + kEncodingStyle + "\">\r\n";
    body += "<SOAP-ENV:Body>\r\n";
    body += CString("<m:") + pszAction + " xmlns:m=\"" + pszServiceType + "\">\r\n";
    for (const SoapArgument& argument : arguments) {
        body += CString("<") + argument.pszElement + " xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\""
            + argument.pszType + "\">" + XmlEscape(argument.strValue) + "</" + argument.pszElement + ">\r\n";
    }
    body += CString("</m:") + pszAction + ">\r\n";
    body += "</SOAP-ENV:Body>\r\n";
    body += "</SOAP-ENV:Envelope>\r\n";
    return body;
}

} // namespace

CString BuildSoapRequest(const SoapTarget& target, const char* pszAction,
                         std::initializer_list<SoapArgument> arguments, bool bMPost)
{
    const CString body = BuildBody(target.strServiceType, pszAction, arguments);

    CString request = CString(bMPost ? "M-POST " : "POST ") + target.strControlUrl + " HTTP/1.1\r\n";
    request += "Content-Type: text/xml; charset=\"utf-8\"\r\n";
    if (bMPost)
        request += CString("MAN: \"") + kEnvelopeNamespace + "\"; ns=01\r\n";
    request += CString(bMPost ? "01-SOAPACTION:" : "SOAPAction:") + " \"" + target.strServiceType + "#" + pszAction
        + "\"\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows 9x)\r\n";
    CString hostAndLength;
    hostAndLength.Format("Host: %s:%u\r\nContent-Length: %d\r\n", HostInUrl(target.strHost).GetString(),
                         target.nPort, body.GetLength());
    request += hostAndLength;
    request += "Connection: Keep-Alive\r\n";
    request += "Cache-Control: no-cache\r\n";
    // The extra CR LF after the empty line is not counted in Content-Length.
    request += "Pragma: no-cache\r\n\r\n\r\n";
    request += body;
    return request;
}

CString DecimalText(unsigned nValue)
{
    CString text;
    text.Format("%u", nValue);
    return text;
}
