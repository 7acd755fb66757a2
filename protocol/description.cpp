// Splitting the device URL into host, port and path, and the GET of the description.
#include "protocol/description.h"

#include "protocol/text_scan.h"

bool DeviceUrl::IsValid() const
{
    // As unsigned, so that a negative port falls outside the range too.
    const auto nUnsignedPort = static_cast<unsigned long>(nPort);
    return !strHost.IsEmpty() && nUnsignedPort >= 1 && nUnsignedPort <= 65535 && !strPath.IsEmpty();
}

DeviceUrl SplitDeviceUrl(const CString& url)
{
    DeviceUrl parts;
    const CString portText = ExtractBetween(url, ":", "/");
    parts.nPort = ReadDecimal(portText, static_cast<std::size_t>(portText.GetLength()));
    parts.strHost = ExtractBetween(url, "", ":");
    parts.strPath = ExtractBetween(url, "/", "");
    return parts;
}

CString BuildDescriptionRequest(const DeviceUrl& url)
{
    CString hostLine;
    hostLine.Format("Host: %s:%u\r\n", url.strHost.GetString(), static_cast<unsigned>(url.nPort));

    CString request = "GET /" + url.strPath + " HTTP/1.1\r\n";
    request += "Accept: text/xml, application/xml\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; UPnP/1.0; Windows NT/5.1)\r\n";
    request += hostLine;
    request += "Connection: Keep-Alive\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "Pragma: no-cache\r\n\r\n\r\n";
    return request;
}
