#include "cli/list_json.h"

#include "cli/forwarding_json.h"

namespace {
using Json = nlohmann::ordered_json;
} // namespace

std::vector<ForwardingFacts> ListedForwardings(const ListOutcome& outcome)
{
    std::vector<ForwardingFacts> forwardings;
    const std::string strRouter = RouterAddressOf(outcome.upnp.strUrl.str());
    for (const PortMappingEntry& entry : outcome.upnp.entries)
        forwardings.push_back(FactsOfEntry(entry, strRouter, outcome.thisPc));
    // The firewall and PCP list nothing back: these are what this PC made, with the time left.
    for (const PinholeRecord& record : outcome.listed.pinholes)
        forwardings.push_back(FactsOfPinhole(record, outcome.nNow, outcome.thisPc));
    for (const PcpMappingRecord& record : outcome.listed.mappings)
        forwardings.push_back(FactsOfRecord(record, outcome.nNow, outcome.thisPc));
    return forwardings;
}

std::string ListJson(const ListOutcome& outcome)
{
    Json entries = Json::array();
    for (const ForwardingFacts& facts : ListedForwardings(outcome))
        entries.push_back(ForwardingObject(facts));
    const bool bUpnp = outcome.nProtocol == MappingProtocol::Upnp;
    Json router = nullptr;
    Json routerUrl = nullptr;
    if (outcome.bRouterFound && bUpnp) {
        router = RouterAddressOf(outcome.upnp.strUrl.str());
        routerUrl = "http://" + outcome.upnp.strUrl.str();
    } else if (outcome.bRouterFound) {
        router = outcome.gatewayAddress.ToString().str();
    }
    const Json document = {{"router", router},
                           {"router_url", routerUrl},
                           {"protocol", outcome.bRouterFound ? Json(ViaName(outcome.nProtocol)) : Json(nullptr)},
                           {"complete", outcome.bSucceeded},
                           {"entries", entries}};
    return DocumentText(document);
}
