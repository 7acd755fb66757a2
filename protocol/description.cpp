// Splitting the device URL into host, port and path, and the GET of the description.
#include "protocol/description.h"

#include "protocol/text_scan.h"
#include "protocol/url_host.h"

namespace {

// "[2001:db8::1]:5000/d.xml": as an IPv4 URL, a host only where a port follows it.
DeviceUrl SplitBracketedUrl(const std::string& text)
{
    const BracketedHost host = ReadBracketedHost(text);
    DeviceUrl parts;
    if (host.nEnd == std::string::npos)
        return parts;
    const std::size_t nSlash = text.find('/', host.nEnd);
    if (nSlash != std::string::npos)
        parts.strPath = CString(text.substr(nSlash + 1));
    if (host.nEnd < text.size() && text[host.nEnd] == ':') {
        parts.strHost = host.strAddress;
        if (nSlash != std::string::npos)
            parts.nPort = ReadDecimal(text.data() + host.nEnd + 1, nSlash - host.nEnd - 1);
    }
    return parts;
}

} // namespace

bool DeviceUrl::IsValid() const
{
    // As unsigned, so that a negative port falls outside the range too.
    const auto nUnsignedPort = static_cast<unsigned long>(nPort);
    return !strHost.IsEmpty() && nUnsignedPort >= 1 && nUnsignedPort <= 65535 && !strPath.IsEmpty();
}

DeviceUrl SplitDeviceUrl(const CString& url)
{
    const std::string& text = url.str();
    if (text.starts_with('['))
        return SplitBracketedUrl(text);
    const std::size_t nColon = text.find(':');
    const std::size_t nSlash = text.find('/');
    DeviceUrl parts;
    // The port stands between the first ':' and the first '/' behind it.
    if (nColon != std::string::npos) {
        const std::size_t nPortEnd = text.find('/', nColon + 1);
        if (nPortEnd != std::string::npos)
            parts.nPort = ReadDecimal(text.data() + nColon + 1, nPortEnd - nColon - 1);
        parts.strHost = CString(text.substr(0, nColon));
    }
    if (nSlash != std::string::npos)
        parts.strPath = CString(text.substr(nSlash + 1));
    return parts;
}

CString BuildDescriptionRequest(const DeviceUrl& url)
{
    CString hostLine;
    hostLine.Format("Host: %s:%u\r\n", HostInUrl(url.strHost).GetString(), static_cast<unsigned>(url.nPort));

    CString request = "GET /" + url.strPath + " HTTP/1.1\r\n";
    request += "Accept: text/xml, application/xml\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows NT/5.1)\r\n";
    request += hostLine;
    request += "Connection: Keep-Alive\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "Pragma: no-cache\r\n\r\n\r\n";
    return request;
}
