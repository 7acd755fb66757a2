#include "cli/forwarding_facts.h"

#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"
#include "protocol/text_scan.h"

#include <algorithm>
#include <cstdlib>

namespace {
// The same address however it was written ("2001:DB8::1", "2001:db8:0::1").
std::string ShortForm(const std::string& strAddress)
{
    const auto parsed = CSocketAddress::Parse(strAddress.c_str());
    return parsed ? parsed->ToString().str() : strAddress;
}

std::optional<std::uint64_t> Digits(const CString& value, std::size_t nMostDigits)
{
    const std::string& text = value.str();
    if (text.empty() || text.size() > nMostDigits || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::optional<unsigned> PortOf(const CString& value)
{
    const auto nPort = Digits(value, 5);
    if (!nPort || *nPort < 1 || *nPort > 65535)
        return std::nullopt;
    return static_cast<unsigned>(*nPort);
}

void SetSecondsLeft(ForwardingFacts& facts, std::int64_t nExpiry, std::int64_t nNow)
{
    facts.nLease = ForwardingFacts::Lease::Seconds;
    facts.nLeaseSeconds = std::max<std::int64_t>(0, nExpiry - nNow);
}
} // namespace

CThisPc::CThisPc(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
        m_addresses.push_back(ShortForm(address));
}

CThisPc CThisPc::Read()
{
    std::vector<std::string> addresses;
    for (const LocalNetwork& network : ReadLocalNetworks())
        addresses.push_back(NetworkIpv4Text(network.nAddress).str());
    for (const LocalAddressV6& address : ReadLocalAddressesV6())
        addresses.push_back(address.strAddress.str());
    return CThisPc(addresses);
}

bool CThisPc::Holds(const std::string& strAddress) const
{
    if (strAddress.empty())
        return false;
    // Most routers write the address as this PC's own list does, which needs no parse.
    if (std::find(m_addresses.begin(), m_addresses.end(), strAddress) != m_addresses.end())
        return true;
    return std::find(m_addresses.begin(), m_addresses.end(), ShortForm(strAddress)) != m_addresses.end();
}

ForwardingFacts FactsOfEntry(const PortMappingEntry& entry, const std::string& strRouter, const CThisPc& thisPc)
{
    ForwardingFacts facts;
    if (EqualsNoCase(entry.strProtocol.str(), "TCP") || EqualsNoCase(entry.strProtocol.str(), "UDP"))
        facts.tcp = EqualsNoCase(entry.strProtocol.str(), "TCP");
    facts.externalPort = PortOf(entry.strExternalPort);
    facts.strLocalAddress = entry.strClient.str();
    facts.localPort = PortOf(entry.strPort);
    facts.strRemoteHost = entry.strRemoteHost.str();
    // A lease is a 32-bit count of seconds; 0 is a forwarding without end.
    if (const auto nLease = Digits(entry.strLeaseDuration, 10); nLease && *nLease <= 0xFFFFFFFFu) {
        facts.nLease = *nLease == 0 ? ForwardingFacts::Lease::Permanent : ForwardingFacts::Lease::Seconds;
        facts.nLeaseSeconds = static_cast<std::int64_t>(*nLease);
    }
    facts.description = entry.strDescription.str();
    if (entry.strEnabled.str() == "1" || entry.strEnabled.str() == "0")
        facts.enabled = entry.strEnabled.str() == "1";
    facts.via = MappingProtocol::Upnp;
    facts.strRouter = strRouter;
    facts.bThisPc = thisPc.Holds(facts.strLocalAddress);
    return facts;
}

ForwardingFacts FactsOfRecord(const PcpMappingRecord& record, std::int64_t nNow, const CThisPc& thisPc)
{
    ForwardingFacts facts;
    facts.tcp = record.bTcp;
    if (record.nExternalPort != 0)
        facts.externalPort = record.nExternalPort;
    facts.strLocalAddress = record.strInternal;
    facts.localPort = record.nPort;
    SetSecondsLeft(facts, record.nExpiry, nNow);
    facts.enabled = true;
    facts.via = MappingProtocol::Pcp;
    facts.strRouter = RouterAddressOf(record.strGateway);
    facts.bThisPc = thisPc.Holds(record.strInternal);
    return facts;
}

ForwardingFacts FactsOfPinhole(const PinholeRecord& record, std::int64_t nNow, const CThisPc& thisPc)
{
    ForwardingFacts facts;
    facts.tcp = record.bTcp;
    // A pinhole lets the port itself in: the public port is the local one.
    facts.externalPort = record.nPort;
    facts.strLocalAddress = record.strInternal;
    facts.localPort = record.nPort;
    SetSecondsLeft(facts, record.nExpiry, nNow);
    facts.enabled = true;
    facts.via = MappingProtocol::Pinhole;
    facts.strRouter = RouterAddressOf(record.strRouter);
    facts.bThisPc = thisPc.Holds(record.strInternal);
    return facts;
}

ForwardingFacts FactsOfGrant(const GrantedMapping& granted, const CString& description, const CThisPc& thisPc)
{
    ForwardingFacts facts;
    facts.tcp = granted.bTcp;
    facts.externalPort = granted.nExternalPort;
    facts.strLocalAddress = granted.strInternalAddress.str();
    facts.localPort = granted.nInternalPort;
    if (granted.nUnread != MappingUnread::Lease) {
        facts.nLease = granted.nLeaseSeconds == 0 ? ForwardingFacts::Lease::Permanent : ForwardingFacts::Lease::Seconds;
        facts.nLeaseSeconds = granted.nLeaseSeconds;
    }
    // PCP, NAT-PMP and the firewall's pinholes carry no description.
    if (granted.nProtocol == MappingProtocol::Upnp)
        facts.description = description.str();
    facts.enabled = true;
    facts.via = granted.nProtocol;
    facts.strRouter = granted.strRouterHost.str();
    facts.bThisPc = thisPc.Holds(facts.strLocalAddress);
    return facts;
}

std::string RouterAddressOf(const std::string& strRouter)
{
    if (CSocketAddress::Parse(strRouter.c_str()))
        return ShortForm(strRouter);
    return UrlHost(UrlWithoutScheme(strRouter.c_str())).str();
}

const char* ViaName(MappingProtocol nProtocol)
{
    switch (nProtocol) {
    case MappingProtocol::Pcp:
        return "pcp";
    case MappingProtocol::NatPmp:
        return "natpmp";
    case MappingProtocol::Pinhole:
        return "pinhole";
    case MappingProtocol::Upnp:
        break;
    }
    return "upnp";
}
