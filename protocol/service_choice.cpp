// The service choice: WANIPConnection:1 first and at once, the others once nothing
// more can come.
#include "protocol/service_choice.h"

#include "protocol/device_description.h"
#include "protocol/upnp_names.h"

MappingService ChooseMappingService(const CDeviceDescription& description, bool bComplete)
{
    std::string controlUrl;
    if (description.FirstIpV1Block(controlUrl) && !controlUrl.empty())
        return MappingService{kServiceType, CString(controlUrl)};
    if (!bComplete)
        return MappingService{};
    for (std::size_t nType = 0; nType < CDeviceDescription::kServiceTypes; ++nType) {
        const std::string& fallbackUrl = description.FirstControlUrl(nType);
        if (!fallbackUrl.empty())
            return MappingService{kMappingServiceTypes[nType], CString(fallbackUrl)};
    }
    return MappingService{};
}
