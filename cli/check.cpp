#include "cli/check.h"

#include "cli/forwarding_json.h"
#include "protocol/connection_service.h"
#include "protocol/ipv4_text.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>

namespace {
using Json = nlohmann::ordered_json;

const char* KindName(AddressKind nKind)
{
    switch (nKind) {
    case AddressKind::Public:
        return "public";
    case AddressKind::Private:
        return "private";
    case AddressKind::Shared:
        return "shared";
    case AddressKind::Missing:
        break;
    }
    return "missing";
}

std::string NetworkText(const LocalNetwork& network)
{
    return NetworkIpv4Text(network.nAddress).str() + "/" + std::to_string(std::popcount(HostOrderIpv4(network.nMask)));
}

std::string UrlHostOf(const CString& url)
{
    const std::string text = url.str();
    return text.substr(0, text.find_first_of(":/"));
}

bool IsOnNetwork(const LocalNetwork& network, const std::string& strHost)
{
    std::uint32_t nHost = 0;
    return ParseNetworkIpv4(strHost.c_str(), nHost) && network.Contains(nHost);
}

// The network a host belongs to, or nullptr when none of the PC's holds it.
const LocalNetwork* NetworkFor(const CheckFacts& facts, const std::string& strHost)
{
    std::uint32_t nHost = 0;
    if (!ParseNetworkIpv4(strHost.c_str(), nHost))
        return nullptr;
    return NetworkHolding(facts.networks.networks, nHost);
}

// What NAT-PMP said the gateway's external address is; empty when it gave none.
std::string ExternalAddressText(const GatewayFacts& gateway)
{
    return gateway.externalAddress.IsAny() ? "" : gateway.externalAddress.ToString().str();
}

// Whether the gateway is on the network: the PC's networks are IPv4 ones.
bool IsOnNetwork(const LocalNetwork& network, const GatewayFacts& gateway)
{
    return !gateway.IsIpv6() && network.Contains(gateway.gatewayAddress.GetIPv4());
}

const char* IgdName(const CString& serviceType)
{
    return IsIgdV2Service(serviceType) ? "IGD v2" : "IGD v1";
}

std::string UpnpLine(const UpnpRouterFacts& upnp)
{
    std::string line = "UPnP Router: http://" + upnp.strUrl.str();
    if (!upnp.strModel.IsEmpty())
        line += ", Model: " + upnp.strModel.str();
    if (!upnp.strServiceType.IsEmpty())
        line += ", Service: " + upnp.strServiceType.str();
    if (upnp.bExternalAddressGiven)
        line += ", External Address: " + upnp.strExternalAddress.str() + " (" +
                KindName(ClassifyExternalAddress(upnp.strExternalAddress)) + ")";
    return line;
}

std::string GatewayLine(const GatewayFacts& gateway)
{
    std::string line = "Gateway " + gateway.gatewayAddress.ToString().str() + ": ";
    if (!gateway.Answered())
        return line + "no PCP or NAT-PMP answer";
    std::string said;
    if (gateway.bPcp)
        said = "PCP version 2, epoch " + std::to_string(gateway.nPcpEpoch);
    if (gateway.SpeaksNatPmp()) {
        said += said.empty() ? "" : "; ";
        said += "NAT-PMP version 0";
        if (gateway.bNatPmp) {
            const std::string address = ExternalAddressText(gateway);
            said += ", epoch " + std::to_string(gateway.nNatPmpEpoch) + ", External Address: " +
                    (address.empty() ? "not given" : address) + " (" +
                    KindName(ClassifyExternalAddress(address.c_str())) + ")";
        }
    }
    return line + said;
}

std::string FirewallLine(const FirewallFacts& firewall)
{
    if (firewall.strAddress.IsEmpty())
        return "IPv6: this PC has no public IPv6 address.";
    std::string line = "IPv6 from " + firewall.strAddress.str() + ": ";
    if (firewall.strRouterUrl.IsEmpty())
        return line + "no UPnP router answered over IPv6";
    line += "http://" + firewall.strRouterUrl.str() + ", ";
    if (!firewall.bServiceFound)
        return line + "no IPv6 firewall control";
    if (!firewall.bStatusRead)
        return line + "the IPv6 firewall's status was not read";
    if (!firewall.bEnabled)
        return line + "IPv6 firewall off: every port of this address is reachable";
    return line + (firewall.bInboundAllowed ? "IPv6 firewall on, pinholes allowed" : "IPv6 firewall on, no pinholes allowed");
}

std::string Verdict(const CheckFacts& facts)
{
    if (facts.bUpnpWorks)
        return std::string("Ports can be forwarded here with UPnP (") + IgdName(facts.upnp.strServiceType) + ").";
    for (const char* pszProtocol : {"PCP", "NAT-PMP"}) {
        for (const GatewayFacts& gateway : facts.gateways) {
            if (std::strcmp(pszProtocol, "PCP") == 0 ? gateway.bPcp : gateway.SpeaksNatPmp())
                return std::string("Ports can be forwarded here with ") + pszProtocol + ".";
        }
    }
    if (facts.firewall.LetsIn())
        return "Ports can be opened here over IPv6 only: map this PC's IPv6 address " +
               facts.firewall.strAddress.str() + ".";
    if (!facts.upnp.strUrl.IsEmpty())
        return "No gateway offers port forwarding: the router that answered UPnP did not finish the check; see the "
               "lines above.";
    if (facts.networks.gateways.empty())
        return "No gateway offers port forwarding: this PC has no default gateway.";
    return "No gateway offers port forwarding: the gateway answers neither UPnP nor PCP nor NAT-PMP; they may be "
           "turned off in its settings.";
}

const char* ProtocolName(const CheckFacts& facts)
{
    if (facts.bUpnpWorks)
        return "upnp";
    for (const GatewayFacts& gateway : facts.gateways) {
        if (gateway.bPcp)
            return "pcp";
    }
    for (const GatewayFacts& gateway : facts.gateways) {
        if (gateway.SpeaksNatPmp())
            return "natpmp";
    }
    if (facts.firewall.LetsIn())
        return "pinhole";
    return nullptr;
}

Json AddressJson(const std::string& strAddress)
{
    return strAddress.empty() ? Json(nullptr) : Json(strAddress);
}
} // namespace

AddressKind ClassifyExternalAddress(const char* pszAddress)
{
    std::uint32_t nAddress = 0;
    if (!pszAddress || !ParseDottedIpv4(pszAddress, nAddress) || nAddress == 0)
        return AddressKind::Missing;
    if ((nAddress & 0xFFC00000u) == 0x64400000u)
        return AddressKind::Shared;
    return IsPublicIpv4(pszAddress) ? AddressKind::Public : AddressKind::Private;
}

bool CheckFindsAWay(const CheckFacts& facts)
{
    return ProtocolName(facts) != nullptr;
}

std::vector<std::string> CheckReportLines(const CheckFacts& facts)
{
    std::vector<std::string> lines;
    const std::string strRouterHost = UrlHostOf(facts.upnp.strUrl);
    for (const LocalNetwork& network : facts.networks.networks) {
        lines.push_back("Network " + NetworkText(network) + ":");
        if (!facts.upnp.strUrl.IsEmpty() && IsOnNetwork(network, strRouterHost))
            lines.push_back("  " + UpnpLine(facts.upnp));
        for (const CString& other : facts.upnp.otherRouters) {
            if (IsOnNetwork(network, UrlHostOf(other)))
                lines.push_back("  Other UPnP Router: http://" + other.str());
        }
        for (const GatewayFacts& gateway : facts.gateways) {
            if (IsOnNetwork(network, gateway))
                lines.push_back("  " + GatewayLine(gateway));
        }
    }
    // What answered from outside every network the PC knows of is still worth telling.
    if (!facts.upnp.strUrl.IsEmpty() && !NetworkFor(facts, strRouterHost))
        lines.push_back(UpnpLine(facts.upnp));
    for (const GatewayFacts& gateway : facts.gateways) {
        if (!NetworkFor(facts, gateway.gatewayAddress.ToString().str()))
            lines.push_back(GatewayLine(gateway));
    }
    lines.push_back(FirewallLine(facts.firewall));
    lines.push_back(Verdict(facts));
    return lines;
}

std::string CheckJson(const CheckFacts& facts)
{
    Json networks = Json::array();
    for (const LocalNetwork& network : facts.networks.networks)
        networks.push_back({{"local_address", NetworkIpv4Text(network.nAddress).str()},
                            {"prefix", std::popcount(HostOrderIpv4(network.nMask))}});
    const auto localAddressFor = [&](const std::string& strHost) -> Json {
        const LocalNetwork* pNetwork = NetworkFor(facts, strHost);
        return pNetwork ? Json(NetworkIpv4Text(pNetwork->nAddress).str()) : Json(nullptr);
    };
    Json routers = Json::array();
    if (!facts.upnp.strUrl.IsEmpty()) {
        const std::string strAddress = facts.upnp.bExternalAddressGiven ? facts.upnp.strExternalAddress.str() : "";
        routers.push_back({{"url", "http://" + facts.upnp.strUrl.str()},
                           {"local_address", localAddressFor(UrlHostOf(facts.upnp.strUrl))},
                           {"model", facts.upnp.strModel.str()},
                           {"service", facts.upnp.strServiceType.str()},
                           {"works", facts.bUpnpWorks},
                           {"external_address", AddressJson(strAddress)},
                           {"external_address_kind", KindName(ClassifyExternalAddress(strAddress.c_str()))}});
    }
    for (const CString& other : facts.upnp.otherRouters)
        routers.push_back({{"url", "http://" + other.str()}, {"local_address", localAddressFor(UrlHostOf(other))}});
    Json gateways = Json::array();
    for (const GatewayFacts& gateway : facts.gateways) {
        const std::string strAddress = gateway.gatewayAddress.ToString().str();
        Json entry = {{"address", strAddress},
                      {"local_address", localAddressFor(strAddress)},
                      {"pcp", nullptr},
                      {"natpmp", nullptr}};
        if (gateway.bPcp)
            entry["pcp"] = {{"version", 2}, {"epoch", gateway.nPcpEpoch}};
        if (gateway.SpeaksNatPmp()) {
            const std::string strExternal = ExternalAddressText(gateway);
            entry["natpmp"] = {{"version", 0},
                               {"epoch", gateway.bNatPmp ? Json(gateway.nNatPmpEpoch) : Json(nullptr)},
                               {"external_address", AddressJson(strExternal)},
                               {"external_address_kind", KindName(ClassifyExternalAddress(strExternal.c_str()))}};
        }
        gateways.push_back(entry);
    }
    Json firewall = nullptr;
    if (!facts.firewall.strAddress.IsEmpty()) {
        const FirewallFacts& known = facts.firewall;
        const bool bRouter = !known.strRouterUrl.IsEmpty();
        firewall = {{"local_address", known.strAddress.str()},
                    {"router", bRouter ? Json(RouterAddressOf(known.strRouterUrl.str())) : Json(nullptr)},
                    {"router_url", bRouter ? Json("http://" + known.strRouterUrl.str()) : Json(nullptr)},
                    {"enabled", known.bStatusRead ? Json(known.bEnabled) : Json(nullptr)},
                    {"pinholes_allowed", known.bStatusRead ? Json(known.bInboundAllowed) : Json(nullptr)}};
    }
    const char* pszProtocol = ProtocolName(facts);
    const Json document = {{"networks", networks},
                           {"upnp_routers", routers},
                           {"gateways", gateways},
                           {"ipv6_firewall", firewall},
                           {"protocol", pszProtocol ? Json(pszProtocol) : Json(nullptr)},
                           {"works", pszProtocol != nullptr},
                           {"summary", Verdict(facts)}};
    return DocumentText(document);
}
