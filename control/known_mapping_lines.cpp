#include "control/known_mapping_lines.h"

namespace {
CString AddressPort(const std::string& strAddress, std::uint16_t nPort)
{
    CString text;
    if (strAddress.find(':') != std::string::npos)
        text.Format("[%s]:%u", strAddress.c_str(), static_cast<unsigned>(nPort));
    else
        text.Format("%s:%u", strAddress.c_str(), static_cast<unsigned>(nPort));
    return text;
}

void AddStillOpen(std::vector<CString>& lines, const char* pszWhat, const std::string& strAddress, unsigned nPort,
                  bool bTcp, const CString& unmapCommand)
{
    CString line;
    line.Format("An IPv6 %s Stays Open on Port %u %s; %s", pszWhat, nPort, bTcp ? "TCP" : "UDP",
                unmapCommand.IsEmpty() ? "UnMap It With IP:" : "Close It With:");
    lines.push_back(line);
    if (unmapCommand.IsEmpty())
        line = strAddress.c_str();
    else
        line.Format("%s%s --address %s %u", unmapCommand.GetString(), bTcp ? "" : " --udp", strAddress.c_str(), nPort);
    lines.push_back(line);
}
} // namespace

CString PinholeRecordLine(const PinholeRecord& record, std::int64_t nNow)
{
    CString line;
    line.Format("ID %u: [%s]:%u %s at %s, %lld s left", static_cast<unsigned>(record.nPinholeId),
                record.strInternal.c_str(), static_cast<unsigned>(record.nPort), record.bTcp ? "TCP" : "UDP",
                record.strRouter.c_str(), static_cast<long long>(record.nExpiry - nNow));
    return line;
}

CString PcpRecordLine(const PcpMappingRecord& record, std::int64_t nNow)
{
    CString line;
    line.Format("PCP: %s %s at %s, %lld s left", AddressPort(record.strInternal, record.nPort).GetString(),
                record.bTcp ? "TCP" : "UDP", record.strGateway.c_str(), static_cast<long long>(record.nExpiry - nNow));
    return line;
}

std::vector<CString> StillOpenLines(const MappingState& known, unsigned nPort, bool bTcp, const CString& unmapCommand)
{
    std::vector<CString> lines;
    for (const PinholeRecord& record : known.pinholes) {
        if (record.nPort == nPort && record.bTcp == bTcp)
            AddStillOpen(lines, "Pinhole This PC Opened", record.strInternal, nPort, bTcp, unmapCommand);
    }
    for (const PcpMappingRecord& record : known.mappings) {
        if (record.nExternalPort == nPort && record.bTcp == bTcp && record.strInternal.find(':') != std::string::npos)
            AddStillOpen(lines, "PCP Mapping This PC Made", record.strInternal, nPort, bTcp, unmapCommand);
    }
    return lines;
}
