#include "cli/forwarding_json.h"

namespace {
using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

template <typename T>
Json ValueOrNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

const char* OutcomeName(ForwardingResult::Outcome nOutcome, bool bMap)
{
    switch (nOutcome) {
    case ForwardingResult::Outcome::Done:
        return bMap ? "mapped" : "removed";
    case ForwardingResult::Outcome::NothingHeld:
        return "not found";
    case ForwardingResult::Outcome::Failed:
        return "failed";
    case ForwardingResult::Outcome::NoAnswer:
        return "no answer";
    case ForwardingResult::Outcome::NotTried:
        break;
    }
    return "not tried";
}

bool Granted(const ForwardingResult& result, bool bMap)
{
    return bMap && result.nOutcome == ForwardingResult::Outcome::Done;
}

// The reason in words: the router's own, as the log's last line for the forwarding says it.
std::string Reason(const ForwardingResult& result, bool bMap)
{
    if (result.nOutcome == ForwardingResult::Outcome::NotTried)
        return "An earlier forwarding found no router in time.";
    if (result.nOutcome == ForwardingResult::Outcome::NoAnswer)
        return "The command's time ran out before the router answered.";
    if (!Granted(result, bMap))
        return result.strLastLine.str();
    // Made, but something after the add went unread: the log's line says what.
    if (result.granted.nUnread != MappingUnread::None)
        return result.strLastLine.str();
    if (result.granted.nProtocol == MappingProtocol::Pinhole)
        return "The router's IPv6 firewall lets port " + std::to_string(result.granted.nInternalPort) + " in.";
    return "The router forwards public port " + std::to_string(result.granted.nExternalPort) + " to port " +
           std::to_string(result.forwarding.nPort) + ".";
}

// What a made forwarding's router left unread; null when nothing was.
Json UnreadName(const ForwardingResult& result, bool bMap)
{
    if (!Granted(result, bMap))
        return nullptr;
    switch (result.granted.nUnread) {
    case MappingUnread::Lease:
        return "lease";
    case MappingUnread::ExternalAddress:
        return "external_address";
    case MappingUnread::None:
        break;
    }
    return nullptr;
}

Json ResultEntry(const ForwardingReport& report, const ForwardingResult& result, bool bMap)
{
    Json entry = ForwardingObject(FactsOfResult(report, result, bMap));
    entry["external_address"] = Granted(result, bMap) ? TextOrNull(result.granted.strExternalAddress.str()) : Json(nullptr);
    entry["outcome"] = OutcomeName(result.nOutcome, bMap);
    entry["reason"] = Reason(result, bMap);
    entry["unread"] = UnreadName(result, bMap);
    return entry;
}
} // namespace

Json ForwardingObject(const ForwardingFacts& facts)
{
    Json lease = nullptr;
    if (facts.nLease == ForwardingFacts::Lease::Seconds)
        lease = facts.nLeaseSeconds;
    return {
        {"protocol", facts.tcp ? Json(*facts.tcp ? "tcp" : "udp") : Json(nullptr)},
        {"external_port", ValueOrNull(facts.externalPort)},
        {"local_address", TextOrNull(facts.strLocalAddress)},
        {"local_port", ValueOrNull(facts.localPort)},
        {"remote_host", TextOrNull(facts.strRemoteHost)},
        {"lease_seconds", lease},
        {"description", ValueOrNull(facts.description)},
        {"enabled", ValueOrNull(facts.enabled)},
        {"via", facts.via ? Json(ViaName(*facts.via)) : Json(nullptr)},
        {"router", TextOrNull(facts.strRouter)},
        {"this_pc", facts.bThisPc},
    };
}

std::string DocumentText(const Json& document)
{
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string ForwardingJson(const ForwardingReport& report, bool bMap)
{
    Json forwardings = Json::array();
    for (const ForwardingResult& result : report.results)
        forwardings.push_back(ResultEntry(report, result, bMap));
    const bool bUpnp = report.bRouterFound && report.nProtocol == MappingProtocol::Upnp;
    const Json document = {
        {"command", bMap ? "map" : "unmap"},
        {"router", report.bRouterFound ? TextOrNull(RouterAddressOf(report.strRouter.str())) : Json(nullptr)},
        {"router_url", bUpnp ? TextOrNull(report.strRouter.str()) : Json(nullptr)},
        {"protocol", report.bRouterFound ? Json(ViaName(report.nProtocol)) : Json(nullptr)},
        {"complete", report.AllDone()},
        {"forwardings", forwardings},
    };
    return DocumentText(document);
}
