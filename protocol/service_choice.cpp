// The service choice: WANIPConnection:1 first and at once, the others once nothing
// more can come.
#include "protocol/service_choice.h"

#include "protocol/device_description.h"
#include "protocol/upnp_names.h"

#include <initializer_list>
#include <string>

MappingService ChooseMappingService(const CDeviceDescription& description, bool bComplete)
{
    std::string controlUrl;
    if (description.FirstIpV1Block(controlUrl) && !controlUrl.empty())
        return MappingService{kServiceType, CString(controlUrl)};
    if (!bComplete)
        return MappingService{};
    for (ServiceForum nForum : {ServiceForum::Upnp, ServiceForum::Dsl}) {
        for (ConnectionKind nKind : {ConnectionKind::Ip, ConnectionKind::Ppp}) {
            const ConnectionService& service = description.OfferedService(nForum, nKind);
            if (service.nVersion != 0)
                return MappingService{service.strServiceType, CString(description.OfferedControlUrl(nForum, nKind))};
        }
    }
    return MappingService{};
}
