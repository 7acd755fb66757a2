#include "cli/map_summary.h"

#include "protocol/lease_words.h"

namespace {
std::string HostPort(const CString& address, unsigned nPort)
{
    const std::string strPort = std::to_string(nPort);
    if (address.IsEmpty())
        return "port " + strPort;
    if (address.str().find(':') != std::string::npos)
        return "[" + address.str() + "]:" + strPort;
    return address.str() + ":" + strPort;
}

std::string LeaseEnd(unsigned nLeaseSeconds)
{
    if (nLeaseSeconds == 0)
        return "for as long as the router keeps it.";
    return "for " + FormatLeaseWords(nLeaseSeconds).str() + ".";
}
} // namespace

std::string MapSummaryLine(const GrantedMapping& granted)
{
    const std::string strProtocol = granted.bTcp ? "/TCP" : "/UDP";
    const std::string strInternal = HostPort(granted.strInternalAddress, granted.nInternalPort);
    if (granted.nProtocol == MappingProtocol::Pinhole)
        return strInternal + strProtocol + " is now open through the router's IPv6 firewall " +
               LeaseEnd(granted.nLeaseSeconds);
    std::string strExternal = HostPort(granted.strExternalAddress, granted.nExternalPort);
    if (granted.strExternalAddress.IsEmpty())
        strExternal = "The router's " + strExternal;
    return strExternal + strProtocol + " now reaches " + strInternal + " " + LeaseEnd(granted.nLeaseSeconds);
}
