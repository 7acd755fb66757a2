// Reading a port-mapping entry out of a SOAP reply, and the log reports for it.
#include "protocol/mapping_entry.h"

#include "protocol/soap_reply.h"
#include "protocol/text_scan.h"

#include <string>
#include <utility>

namespace {
CString ShownLease(const CString& lease)
{
    return TextEquals(lease, "0") ? CString("Forever") : lease;
}

CString ValueOf(const CSoapReply& reply, const char* pszName)
{
    const std::string* pValue = reply.Value(pszName);
    return pValue == nullptr ? CString() : CString(*pValue);
}

// Both reports are written piece by piece, as a listing writes one per entry while its next
// request waits; each value is taken as far as its first NUL, as their "%s" always took it.
// The lines from "Client IP" on; the listing's alone names the protocol.
CString WithEntryLines(std::string report, const PortMappingEntry& entry, bool bProtocol)
{
    report += "Client IP: ";
    report += entry.strClient.GetString();
    report += "\r\nPort: ";
    report += entry.strPort.GetString();
    if (bProtocol) {
        report += "\r\nProtocol: ";
        report += entry.strProtocol.GetString();
    }
    report += "\r\nLease Duration: ";
    report += ShownLease(entry.strLeaseDuration).GetString();
    report += "\r\nDescription: ";
    report += entry.strDescription.GetString();
    report += "\r\nEnabled: ";
    report += entry.strEnabled.GetString();
    report += "\r\n";
    return CString(report);
}
} // namespace

PortMappingEntry ReadPortMappingEntry(const CSoapReply& reply)
{
    PortMappingEntry entry;
    entry.strClient = ValueOf(reply, "NewInternalClient");
    entry.strPort = ValueOf(reply, "NewInternalPort");
    entry.strProtocol = ValueOf(reply, "NewProtocol");
    entry.strEnabled = ValueOf(reply, "NewEnabled");
    entry.strLeaseDuration = ValueOf(reply, "NewLeaseDuration");
    entry.strDescription = ValueOf(reply, "NewPortMappingDescription");
    entry.strExternalPort = ValueOf(reply, "NewExternalPort");
    entry.strRemoteHost = ValueOf(reply, "NewRemoteHost");
    return entry;
}

bool EntryNamesClient(const CSoapReply& reply)
{
    // A value whose closing tag has not arrived would be reported empty.
    const std::string* pClient = reply.Value("NewInternalClient");
    return pClient != nullptr && !pClient->empty();
}

CString FormatSpecificReport(const PortMappingEntry& entry)
{
    return WithEntryLines("Device Response...\r\n", entry, false);
}

CString FormatGenericReport(unsigned nIndex, const PortMappingEntry& entry)
{
    std::string report;
    report.reserve(160);
    report += "Device Response For Mapping At Index[";
    report += std::to_string(nIndex);
    report += "]...\r\n";
    return WithEntryLines(std::move(report), entry, true);
}
