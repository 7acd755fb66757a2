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
        entries.push_back({{"port", NumberOrText(entry.strPort)},
                           {"protocol", entry.strProtocol.str()},
                           {"client", entry.strClient.str()},
                           {"enabled", NumberOrText(entry.strEnabled)},
                           {"lease_duration", NumberOrText(entry.strLeaseDuration)},
                           {"description", entry.strDescription.str()}});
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
