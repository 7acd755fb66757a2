// The port-mapping SOAP requests: one envelope and header writer fed by a table of
// arguments per action.
#include "protocol/soap.h"

#include "protocol/upnp_names.h"

#include <initializer_list>

namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncodingStyle[] = "http://schemas.xmlsoap.org/soap/encoding/";

struct SoapArgument {
    const char* pszElement;
    const char* pszType; // the dt:dt attribute
    CString strValue;
};

CString DecimalText(unsigned nValue)
{
    CString text;
    text.Format("%u", nValue);
    return text;
}

const char* ProtocolText(bool bTcp)
{
    return bTcp ? "TCP" : "UDP";
}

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

CString BuildRequest(const SoapTarget& target, const char* pszAction, std::initializer_list<SoapArgument> arguments,
                     bool bMPost)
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
    hostAndLength.Format("Host: %s:%u\r\nContent-Length: %d\r\n", target.strHost.GetString(), target.nPort,
                         body.GetLength());
    request += hostAndLength;
    request += "Connection: Keep-Alive\r\n";
    request += "Cache-Control: no-cache\r\n";
    // The extra CR LF after the empty line is not counted in Content-Length.
    request += "Pragma: no-cache\r\n\r\n\r\n";
    request += body;
    return request;
}

} // namespace

CString BuildDeletePortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost)
{
    return BuildRequest(target, "DeletePortMapping",
                        {
                            {"NewRemoteHost", "string", ""},
                            {"NewExternalPort", "ui2", DecimalText(nPort)},
                            {"NewProtocol", "string", ProtocolText(bTcp)},
                        },
                        bMPost);
}

CString BuildAddPortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, const CString& address,
                            const CString& description, bool bMPost, unsigned nLeaseSeconds)
{
    return BuildRequest(target, "AddPortMapping",
                        {
                            {"NewRemoteHost", "string", ""},
                            {"NewExternalPort", "ui2", DecimalText(nPort)},
                            {"NewProtocol", "string", ProtocolText(bTcp)},
                            {"NewInternalPort", "ui2", DecimalText(nPort)},
                            {"NewInternalClient", "string", address},
                            {"NewEnabled", "boolean", "1"},
                            {"NewPortMappingDescription", "string", description},
                            {"NewLeaseDuration", "ui4", DecimalText(nLeaseSeconds)},
                        },
                        bMPost);
}

CString BuildGetSpecificEntry(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost)
{
    return BuildRequest(target, "GetSpecificPortMappingEntry",
                        {
                            {"NewRemoteHost", "string", ""},
                            {"NewExternalPort", "ui2", DecimalText(nPort)},
                            {"NewProtocol", "string", ProtocolText(bTcp)},
                        },
                        bMPost);
}

CString BuildGetGenericEntry(const SoapTarget& target, unsigned nIndex, bool bMPost)
{
    return BuildRequest(target, "GetGenericPortMappingEntry", {{"NewPortMappingIndex", "ui2", DecimalText(nIndex)}},
                        bMPost);
}

CString BuildGetExternalAddress(const SoapTarget& target, bool bMPost)
{
    return BuildRequest(target, "GetExternalIPAddress", {}, bMPost);
}

CString XmlEscape(const CString& text)
{
    CString escaped;
    for (const char ch : text.str()) {
        switch (ch) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += ch; break;
        }
    }
    return escaped;
}
