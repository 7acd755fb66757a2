#include "cli/list_json.h"

#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;

// A number when the router gave digits, else its text as given, so nothing is lost.
Json NumberOrText(const CString& value)
{
    const std::string& text = value.str();
    if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
        return std::stoul(text);
    return text;
}
} // namespace

// The router's "1" or "0"; null for anything else, which says nothing about the entry.
Json EnabledFlag(const CString& value)
{
    if (value.str() == "1")
        return true;
    if (value.str() == "0")
        return false;
    return nullptr;
}

const char* ProtocolName(MappingProtocol nProtocol)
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

std::string ListJson(const ListOutcome& outcome)
{
    Json entries = Json::array();
    for (const PortMappingEntry& entry : outcome.upnp.entries)
        entries.push_back({{"via", "upnp"},
                           {"port", NumberOrText(entry.strPort)},
                           {"protocol", entry.strProtocol.str()},
                           {"client", entry.strClient.str()},
                           {"enabled", EnabledFlag(entry.strEnabled)},
                           {"lease_duration", NumberOrText(entry.strLeaseDuration)},
                           {"description", entry.strDescription.str()}});
    // The firewall and PCP list nothing back: these are what this PC made, with the time left.
    for (const PinholeRecord& record : outcome.listed.pinholes)
        entries.push_back({{"via", "pinhole"},
                           {"port", record.nPort},
                           {"protocol", record.bTcp ? "TCP" : "UDP"},
                           {"client", record.strInternal},
                           {"enabled", true},
                           {"lease_duration", record.nExpiry - outcome.nNow},
                           {"router", record.strRouter},
                           {"pinhole_id", record.nPinholeId}});
    for (const PcpMappingRecord& record : outcome.listed.mappings)
        entries.push_back({{"via", "pcp"},
                           {"port", record.nPort},
                           {"protocol", record.bTcp ? "TCP" : "UDP"},
                           {"client", record.strInternal},
                           {"enabled", true},
                           {"lease_duration", record.nExpiry - outcome.nNow},
                           {"gateway", record.strGateway},
                           {"external_port", record.nExternalPort}});
    Json router = nullptr;
    if (outcome.bRouterFound)
        router = outcome.nProtocol == MappingProtocol::Upnp ? "http://" + outcome.upnp.strUrl.str()
                                                            : outcome.gatewayAddress.ToString().str();
    const Json document = {{"router", router},
                           {"protocol", outcome.bRouterFound ? Json(ProtocolName(outcome.nProtocol)) : Json(nullptr)},
                           {"complete", outcome.bSucceeded},
                           {"entries", entries}};
    return document.dump(2) + "\n";
}
