// Which port-mapping service of a device description the commands talk to, and
// whether the description has arrived whole.
#pragma once

#include "platform/string.h"

struct MappingService {
    CString strServiceType; // empty while none is chosen
    CString strControlUrl;  // as the description writes it

    bool IsFound() const { return !strServiceType.IsEmpty(); }
};

// Its "</root>" has arrived (any letter case).
bool DescriptionComplete(const char* pszDescription);

// The first service block naming WANIPConnection:1, as soon as it holds a control URL.
// Only a complete description (bComplete) falls back to the first block with a control
// URL naming WANIPConnection:1, then WANIPConnection:2, then WANPPPConnection:1.
MappingService ChooseMappingService(const char* pszDescription, bool bComplete);
