// Reading a port-mapping entry out of a SOAP reply, and the log reports for it.
#include "protocol/mapping_entry.h"

#include "protocol/soap_reply.h"
#include "protocol/text_scan.h"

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
