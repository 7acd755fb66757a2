// The service choice: WANIPConnection:1 first and at once, the others once nothing
// more can come.
#include "protocol/service_choice.h"

#include "protocol/text_scan.h"
#include "protocol/upnp_names.h"

#include <cstring>
#include <initializer_list>

namespace {
std::uint32_t TextLength(const char* psz)
{
    return static_cast<std::uint32_t>(std::strlen(psz));
}

CString ControlUrlOf(const char* pszServiceBlock)
{
    return ExtractBetween(pszServiceBlock, "<controlurl>", "</controlurl>");
}

// The control URL of the first service block that names the type and has one.
CString FirstControlUrl(const char* pszDescription, const char* pszServiceType)
{
    const std::uint32_t nLength = TextLength(pszDescription);
    std::uint32_t nScan = 0;
    for (;;) {
        const int nBegin = FindNoCase(pszDescription, nScan, nLength, "<service>", 9);
        if (nBegin < 0)
            return CString();
        const std::uint32_t nInner = static_cast<std::uint32_t>(nBegin) + 9;
        const int nEnd = FindNoCase(pszDescription, nInner, nLength, "</service>", 10);
        if (nEnd < 0)
            return CString();
        const auto nClose = static_cast<std::uint32_t>(nEnd);
        if (FindNoCase(pszDescription, nInner, nClose, pszServiceType, TextLength(pszServiceType)) >= 0) {
            const CString url = ControlUrlOf(CString(pszDescription + nInner, nClose - nInner));
            if (!url.IsEmpty())
                return url;
        }
        nScan = nClose;
    }
}
} // namespace

bool DescriptionComplete(const char* pszDescription)
{
    return FindNoCase(pszDescription, 0, TextLength(pszDescription), "</root>", 7) >= 0;
}

MappingService ChooseMappingService(const char* pszDescription, bool bComplete)
{
    const CString url = ControlUrlOf(ExtractBetween(pszDescription, "<service>", "</service>", kServiceType));
    if (!url.IsEmpty())
        return MappingService{kServiceType, url};
    if (!bComplete)
        return MappingService{};
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kPppServiceType}) {
        const CString fallbackUrl = FirstControlUrl(pszDescription, pszServiceType);
        if (!fallbackUrl.IsEmpty())
            return MappingService{pszServiceType, fallbackUrl};
    }
    return MappingService{};
}
