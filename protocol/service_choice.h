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
// Only a complete description (bComplete) falls back to the other connection services
// with a control URL: the UPnP forum's IP service, then its PPP one, each in the highest
// version the first device offering it has; where the UPnP forum's are missing, the DSL
// forum's (TR-064) in the same order. The type is the one the description names.
MappingService ChooseMappingService(const CDeviceDescription& description, bool bComplete);
