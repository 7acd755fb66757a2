// Reading a port-mapping entry out of a SOAP reply, the log reports for it, and the
// test that the reply's envelope has been received whole.
#include "protocol/mapping_entry.h"

#include "protocol/text_scan.h"
#include "protocol/xml_text.h"

#include <cstring>

namespace {

CString ShownLease(const CString& lease)
{
    return TextEquals(lease, "0") ? CString("Forever") : lease;
}

bool IsXmlBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

bool IsPrefixByte(char ch)
{
    return ch != '\0' && ch != ':' && ch != '<' && ch != '>' && ch != '/' && !IsXmlBlank(ch);
}

bool IsEnvelopeEndAt(const char* pszTag)
{
    const char* pName = pszTag + 2;
    const char* pScan = pName;
    while (IsPrefixByte(*pScan))
        ++pScan;
    if (*pScan == ':' && pScan != pName)
        pName = pScan + 1;
    constexpr char kName[] = "envelope";
    constexpr std::uint32_t nNameLength = sizeof(kName) - 1;
    if (::strnlen(pName, nNameLength) < nNameLength || FindNoCase(pName, 0, nNameLength, kName, nNameLength) != 0)
        return false;
    const char* pAfter = pName + nNameLength;
    while (IsXmlBlank(*pAfter))
        ++pAfter;
    return *pAfter == '>';
}

} // namespace

PortMappingEntry ReadPortMappingEntry(const char* pszReply)
{
    // Shown to the user, so as the text the XML stands for, not as its markup.
    const auto value = [pszReply](const char* pszTag) { return DecodeXmlText(ValueBeforeTag(pszReply, pszTag, '>')); };
    PortMappingEntry entry;
    entry.strClient = value("</NewInternalClient>");
    entry.strPort = value("</NewInternalPort>");
    entry.strProtocol = value("</NewProtocol>");
    entry.strEnabled = value("</NewEnabled>");
    entry.strLeaseDuration = value("</NewLeaseDuration>");
    entry.strDescription = value("</NewPortMappingDescription>");
    return entry;
}

CString FormatSpecificReport(const PortMappingEntry& entry)
{
    CString report;
    report.Format("Device Response...\r\nClient IP: %s\r\nPort: %s\r\nLease Duration: %s\r\nDescription: %s\r\n"
                  "Enabled: %s\r\n",
                  entry.strClient.GetString(), entry.strPort.GetString(),
                  ShownLease(entry.strLeaseDuration).GetString(), entry.strDescription.GetString(),
                  entry.strEnabled.GetString());
    return report;
}

CString FormatGenericReport(unsigned nIndex, const PortMappingEntry& entry)
{
    CString report;
    report.Format("Device Response For Mapping At Index[%u]...\r\nClient IP: %s\r\nPort: %s\r\nProtocol: %s\r\n"
                  "Lease Duration: %s\r\nDescription: %s\r\nEnabled: %s\r\n",
                  nIndex, entry.strClient.GetString(), entry.strPort.GetString(), entry.strProtocol.GetString(),
                  ShownLease(entry.strLeaseDuration).GetString(), entry.strDescription.GetString(),
                  entry.strEnabled.GetString());
    return report;
}

bool HasEnvelopeEnd(const char* pszReply)
{
    for (const char* pTag = std::strstr(pszReply, "</"); pTag != nullptr; pTag = std::strstr(pTag + 2, "</")) {
        if (IsEnvelopeEndAt(pTag))
            return true;
    }
    return false;
}
