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
};

// Each value is ValueBeforeTag of its closing tag ("</NewInternalClient>" and so on), its
// XML entities and character references decoded.
PortMappingEntry ReadPortMappingEntry(const char* pszReply);

// "Device Response...\r\n..." for the look-up of one mapping.
CString FormatSpecificReport(const PortMappingEntry& entry);
// "Device Response For Mapping At Index[%u]...\r\n..." for one listing entry.
CString FormatGenericReport(unsigned nIndex, const PortMappingEntry& entry);

// Whether the reply holds the SOAP envelope's closing tag (any namespace prefix, any case),
// that is, whether the whole SOAP document has arrived.
bool HasEnvelopeEnd(const char* pszReply);
