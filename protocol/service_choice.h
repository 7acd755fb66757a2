// Which port-mapping service of a device description the commands talk to.
#pragma once

#include "platform/string.h"

class CDeviceDescription;

struct MappingService {
    CString strServiceType; // empty while none is chosen
    CString strControlUrl;  // as the description writes it, entities decoded

    bool IsFound() const { return !strServiceType.IsEmpty(); }
};

// The first service block naming WANIPConnection:1, as soon as it holds a control URL.
// Only a complete description (bComplete) falls back to the first block with a control
// URL naming WANIPConnection:1, then WANIPConnection:2, then WANPPPConnection:1.
MappingService ChooseMappingService(const CDeviceDescription& description, bool bComplete);
