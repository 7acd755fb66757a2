#include "protocol/lease_words.h"

namespace {

struct Unit {
    std::uint32_t nSeconds;
    const char* pszOne;
    const char* pszMany;
};

constexpr Unit kUnits[] = {
    {86400, "day", "days"},
    {3600, "hour", "hours"},
    {60, "minute", "minutes"},
};
constexpr std::size_t kUnitCount = sizeof(kUnits) / sizeof(kUnits[0]);

CString Count(std::uint32_t nCount, const Unit& unit)
{
    CString words;
    words.Format("%u %s", nCount, nCount == 1 ? unit.pszOne : unit.pszMany);
    return words;
}

} // namespace

CString FormatLeaseWords(std::uint32_t nSeconds)
{
    for (std::size_t i = 0; i < kUnitCount; ++i) {
        const std::uint32_t nCount = nSeconds / kUnits[i].nSeconds;
        if (nCount == 0)
            continue;
        CString words = Count(nCount, kUnits[i]);
        if (i + 1 < kUnitCount) {
            const Unit& next = kUnits[i + 1];
            const std::uint32_t nNextCount = nSeconds % kUnits[i].nSeconds / next.nSeconds;
            if (nNextCount != 0)
                words += " " + Count(nNextCount, next);
        }
        return words;
    }
    return "less than a minute";
}

CString FormatLeaseKept(std::uint32_t nSeconds)
{
    return "The router keeps this forwarding for " + FormatLeaseWords(nSeconds) + ".";
}

CString FormatLeaseRenewed(std::uint32_t nSeconds)
{
    return "Port Mapping Renewed: the router keeps it for " + FormatLeaseWords(nSeconds) + ".";
}

CString FormatLeaseGranted(std::uint32_t nGranted, std::uint32_t nAsked)
{
    CString line;
    line.Format("The router granted %u s of the %u s asked for.", nGranted, nAsked);
    return line;
}

std::vector<CString> LeaseLines(std::uint32_t nGranted, std::uint32_t nAsked, const CString& renewalHint)
{
    std::vector<CString> lines;
    if (nGranted == 0)
        return lines;
    lines.push_back(FormatLeaseKept(nGranted));
    if (nAsked != 0 && nGranted < nAsked)
        lines.push_back(FormatLeaseGranted(nGranted, nAsked));
    if (!renewalHint.IsEmpty())
        lines.push_back(renewalHint);
    return lines;
}
