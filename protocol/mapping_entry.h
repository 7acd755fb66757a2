// The values of a port-mapping entry in a look-up or listing reply, and the reports
// the log shows for them.
#pragma once

#include "platform/string.h"

struct PortMappingEntry {
    CString strClient;
    CString strPort;
    CString strProtocol;
    CString strEnabled;
    CString strLeaseDuration;
    CString strDescription;
    // A listing's public port, which a removal names; the reports show the local one.
    CString strExternalPort = CString();
    // The one host the forwarding is for; empty: every host.
    CString strRemoteHost = CString();
};

class CSoapReply;

// Each value is the text of its element by exact local name (NewInternalClient and so on),
// empty while that element has not ended.
PortMappingEntry ReadPortMappingEntry(const CSoapReply& reply);
// The entry's client has arrived, and is not empty.
bool EntryNamesClient(const CSoapReply& reply);

// "Device Response...\r\n..." for the look-up of one mapping.
CString FormatSpecificReport(const PortMappingEntry& entry);
// "Device Response For Mapping At Index[%u]...\r\n..." for one listing entry.
CString FormatGenericReport(unsigned nIndex, const PortMappingEntry& entry);
