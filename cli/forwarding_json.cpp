#include "cli/forwarding_json.h"

#include "cli/list_json.h"

#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;

Json TextOrNull(const CString& text)
{
    return text.IsEmpty() ? Json(nullptr) : Json(text.str());
}

const char* OutcomeName(ForwardingResult::Outcome nOutcome, bool bMap)
{
    switch (nOutcome) {
    case ForwardingResult::Outcome::Done:
        return bMap ? "mapped" : "removed";
    case ForwardingResult::Outcome::Failed:
        return "failed";
    case ForwardingResult::Outcome::NoAnswer:
        return "no answer";
    case ForwardingResult::Outcome::NotTried:
        break;
    }
    return "not tried";
}

// The reason in words: the router's own, as the log's last line for the forwarding says it.
std::string Reason(const ForwardingResult& result, bool bMap)
{
    if (result.nOutcome == ForwardingResult::Outcome::NotTried)
        return "An earlier forwarding found no router in time.";
    if (result.nOutcome == ForwardingResult::Outcome::NoAnswer)
        return "The command's time ran out before the router answered.";
    // Made, but something after the add went unread: the log's line says what.
    if (bMap && result.nOutcome == ForwardingResult::Outcome::Done && result.granted.nUnread != MappingUnread::None)
        return result.strLastLine.str();
    if (bMap && result.nOutcome == ForwardingResult::Outcome::Done)
        return "The router forwards public port " + std::to_string(result.granted.nExternalPort) + " to port " +
               std::to_string(result.forwarding.nPort) + ".";
    return result.strLastLine.str();
}

// What a made forwarding's router left unread; null when nothing was.
Json UnreadName(const ForwardingResult& result, bool bGranted)
{
    if (!bGranted)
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

Json ForwardingEntry(const ForwardingResult& result, bool bMap)
{
    const bool bGranted = bMap && result.nOutcome == ForwardingResult::Outcome::Done;
    const unsigned nExternalAsked =
        result.nExternalPortAsked != 0 ? result.nExternalPortAsked : result.forwarding.nPort;
    Json entry = {
        {"protocol", result.forwarding.bTcp ? "tcp" : "udp"},
        {"local_port", result.forwarding.nPort},
        {"local_address", TextOrNull(result.strAddress)},
        {"external_port", bGranted ? result.granted.nExternalPort : nExternalAsked},
        {"external_address", bGranted ? TextOrNull(result.granted.strExternalAddress) : Json(nullptr)},
        // 0: as long as the router keeps it.
        {"lease_seconds", bGranted && result.granted.nUnread != MappingUnread::Lease ? Json(result.granted.nLeaseSeconds)
                                                                                     : Json(nullptr)},
        {"made_by", result.nOutcome == ForwardingResult::Outcome::NotTried ? Json(nullptr)
                                                                            : Json(ProtocolName(result.nProtocol))},
        {"outcome", OutcomeName(result.nOutcome, bMap)},
        {"reason", Reason(result, bMap)},
        {"unread", UnreadName(result, bGranted)},
    };
    return entry;
}
} // namespace

std::string ForwardingJson(const ForwardingReport& report, bool bMap)
{
    Json forwardings = Json::array();
    for (const ForwardingResult& result : report.results)
        forwardings.push_back(ForwardingEntry(result, bMap));
    const Json document = {
        {"command", bMap ? "map" : "unmap"},
        {"router", report.bRouterFound ? TextOrNull(report.strRouter) : Json(nullptr)},
        {"protocol", report.bRouterFound ? Json(ProtocolName(report.nProtocol)) : Json(nullptr)},
        {"complete", report.AllDone()},
        {"forwardings", forwardings},
    };
    return document.dump(2) + "\n";
}
