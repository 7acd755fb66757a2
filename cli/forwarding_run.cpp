#include "cli/forwarding_run.h"

#include "cli/forwarding_table.h"
#include "control/control_point.h"
#include "control/log_texts.h"
#include "platform/socket_address.h"
#include "protocol/text_scan.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {
bool IsIpv6Text(const CString& address)
{
    const auto parsed = CSocketAddress::Parse(address);
    return parsed && parsed->IsIPv6();
}

// The router the first command found, as its outcome names it, so that the ones after it
// go there without a search.
void KeepRouter(const CliCommand& command, const CommandOutcome& outcome, ForwardingReport& report, RouterAt& known)
{
    report.bRouterFound = true;
    report.nProtocol = outcome.router.nProtocol;
    if (outcome.router.IsGateway()) {
        report.strRouter = outcome.router.gateway.ToString();
        known = outcome.router;
        return;
    }
    if (!command.routerUrl.IsEmpty()) {
        report.strRouter = command.routerUrl;
    } else if (outcome.router.IsKnown()) {
        report.strRouter = outcome.router.strDescriptionUrl;
        known = outcome.router;
    }
}

bool SpeaksNatPmp(const CControlPoint& controlPoint, const RouterAt& gateway)
{
    if (gateway.nProtocol == MappingProtocol::NatPmp)
        return true;
    const std::vector<GatewayFacts>& heard = controlPoint.GetGatewayFacts();
    return std::any_of(heard.begin(), heard.end(), [&](const GatewayFacts& facts) {
        return facts.gatewayAddress == gateway.gateway && facts.SpeaksNatPmp();
    });
}

// The forwardings unmap --all removes: what the router lists for this PC, then what the
// state file remembers of pinholes and PCP mappings. Each with the address it is for.
struct Removal {
    Forwarding forwarding;
    CString strAddress;
    bool bOnGateway = false;
    std::optional<ForwardingFacts> listed = std::nullopt;
};

std::vector<Removal> RemovalsOf(const CliCommand& command, CControlPoint& controlPoint, const CommandOutcome& listed,
                                bool bListedByUpnp, const CThisPc& thisPc)
{
    std::vector<Removal> removals;
    const CString address = command.address.IsEmpty() ? listed.strAddress : command.address;
    if (bListedByUpnp) {
        for (const PortMappingEntry& entry : controlPoint.GetUpnpFacts().entries) {
            const unsigned long nPort = std::strtoul(entry.strExternalPort, nullptr, 10);
            if (entry.strClient != address || nPort < 1 || nPort > 65535)
                continue;
            const Forwarding forwarding{static_cast<unsigned>(nPort), !TextEquals(entry.strProtocol, "UDP")};
            const bool bNamed = std::any_of(removals.begin(), removals.end(),
                                            [&](const Removal& known) { return known.forwarding == forwarding; });
            if (!bNamed)
                removals.push_back({forwarding, address, false, FactsOfEntry(entry, std::string(), thisPc)});
        }
    }
    const MappingState known = controlPoint.KnownMappings();
    const std::int64_t nNow = static_cast<std::int64_t>(std::time(nullptr));
    const auto bForThisPc = [&](const std::string& internal) {
        return command.address.IsEmpty() || internal == command.address.str();
    };
    for (const PinholeRecord& record : known.pinholes) {
        if (bForThisPc(record.strInternal))
            removals.push_back(
                {{record.nPort, record.bTcp}, record.strInternal.c_str(), false, FactsOfPinhole(record, nNow, thisPc)});
    }
    for (const PcpMappingRecord& record : known.mappings) {
        if (!bForThisPc(record.strInternal))
            continue;
        // An IPv4 mapping is removed at the gateway that leads; when UPnP leads, its
        // gateway is not the one that answered.
        const bool bIpv6 = IsIpv6Text(record.strInternal.c_str());
        if (!bIpv6 && bListedByUpnp)
            continue;
        // An unmap names the public port.
        const unsigned nPublic = record.nExternalPort != 0 ? record.nExternalPort : record.nPort;
        removals.push_back(
            {{nPublic, record.bTcp}, record.strInternal.c_str(), !bIpv6, FactsOfRecord(record, nNow, thisPc)});
    }
    // NAT-PMP removes every mapping of this PC for a protocol at once (port 0), those no
    // record names included.
    if (listed.router.IsGateway() && !IsIpv6Text(address) && SpeaksNatPmp(controlPoint, listed.router)) {
        for (const bool bTcp : {true, false})
            removals.push_back({{0, bTcp}, address, true});
    }
    return removals;
}

// The record of the PCP mapping an unmap at this gateway names by its public port.
std::optional<ForwardingFacts> RecordOf(const MappingState& known, const RouterAt& gateway, const Forwarding& forwarding,
                                        const CThisPc& thisPc)
{
    const std::string strGateway = gateway.gateway.ToString().str();
    for (const PcpMappingRecord& record : known.mappings) {
        if (record.strGateway == strGateway && record.nExternalPort == forwarding.nPort && record.bTcp == forwarding.bTcp)
            return FactsOfRecord(record, static_cast<std::int64_t>(std::time(nullptr)), thisPc);
    }
    return std::nullopt;
}

ForwardingFacts ByLocalPort(const ForwardingResult& result)
{
    ForwardingFacts facts;
    facts.tcp = result.forwarding.bTcp;
    facts.localPort = result.forwarding.nPort;
    facts.strLocalAddress = result.strAddress.str();
    return facts;
}

ForwardingResult ResultOf(const CommandEnd& end, const Removal& removal, unsigned nExternalPortAsked, bool bMap)
{
    ForwardingResult result;
    result.forwarding = removal.forwarding;
    result.nExternalPortAsked = nExternalPortAsked;
    result.strLastLine = end.strLastLine;
    result.nOutcome = !end.bEnded                    ? ForwardingResult::Outcome::NoAnswer
                      : !end.bSucceeded             ? ForwardingResult::Outcome::Failed
                      : !bMap && end.bNothingHeld ? ForwardingResult::Outcome::NothingHeld
                                                    : ForwardingResult::Outcome::Done;
    const bool bIpv6 = IsIpv6Text(removal.strAddress);
    const MappingProtocol nLed = end.outcome.router.nProtocol;
    result.nProtocol = bIpv6 && nLed == MappingProtocol::Upnp ? MappingProtocol::Pinhole : nLed;
    result.strAddress = removal.strAddress.IsEmpty() ? end.outcome.strAddress : removal.strAddress;
    result.listed = removal.listed;
    const RouterAt& router = end.outcome.router;
    if (router.IsGateway())
        result.strRouter = router.gateway.ToString();
    else
        result.strRouter = router.strDescriptionUrl;
    if (bMap && end.bSucceeded) {
        result.granted = end.outcome.granted;
        result.nProtocol = result.granted.nProtocol;
        if (!result.granted.strInternalAddress.IsEmpty())
            result.strAddress = result.granted.strInternalAddress;
    }
    return result;
}
} // namespace

bool ForwardingReport::AllDone() const
{
    return bListed && std::all_of(results.begin(), results.end(), [](const ForwardingResult& result) {
               return result.nOutcome == ForwardingResult::Outcome::Done ||
                      result.nOutcome == ForwardingResult::Outcome::NothingHeld;
           });
}

MappingRequest ForwardingRequest(const CliCommand& command, const Forwarding& forwarding)
{
    MappingRequest request;
    request.strAddress = command.address;
    request.nPort = forwarding.nPort;
    request.bTcp = forwarding.bTcp;
    request.strDescription = command.description;
    request.nLeaseSeconds = command.nLeaseSeconds;
    if (!command.bKeep)
        request.strRenewalHint = LogText::kRenewHintCli;
    request.strMapCommand = "velmora-cli map";
    request.nExternalPort = command.nExternalPort;
    request.bAnyPort = command.bAnyPort;
    request.strConflictHint = LogText::kAnyPortHintCli;
    request.bForce = command.bForce;
    request.strForceHint = LogText::kForceHintCli;
    return request;
}

ForwardingFacts FactsOfResult(const ForwardingReport& report, const ForwardingResult& result, bool bMap)
{
    if (bMap && result.nOutcome == ForwardingResult::Outcome::Done)
        return FactsOfGrant(result.granted, report.strDescription, report.thisPc);
    ForwardingFacts facts;
    if (result.listed) {
        facts = *result.listed;
    } else {
        facts.tcp = result.forwarding.bTcp;
        // A map names the local port and the public one it asks for; an unmap the public port.
        if (bMap) {
            facts.localPort = result.forwarding.nPort;
            facts.externalPort = result.nExternalPortAsked != 0 ? result.nExternalPortAsked : result.forwarding.nPort;
        } else if (result.forwarding.nPort != 0) {
            // Port 0 is NAT-PMP's removal of every mapping of this PC: no one port.
            facts.externalPort = result.forwarding.nPort;
        }
        facts.strLocalAddress = result.strAddress.str();
    }
    // What was asked of a forwarding, not what a router holds: nothing said of its state.
    facts.enabled.reset();
    facts.nLease = ForwardingFacts::Lease::Unknown;
    facts.via.reset();
    facts.strRouter.clear();
    if (result.nOutcome != ForwardingResult::Outcome::NotTried) {
        facts.via = result.nProtocol;
        const CString& router = result.strRouter.IsEmpty() ? report.strRouter : result.strRouter;
        facts.strRouter = RouterAddressOf(router.str());
    }
    if (!result.strAddress.IsEmpty())
        facts.strLocalAddress = result.strAddress.str();
    facts.bThisPc = report.thisPc.Holds(facts.strLocalAddress);
    return facts;
}

ForwardingReport RunForwardings(const CliCommand& command, CControlPoint& controlPoint, const RunToEnd& runToEnd)
{
    ForwardingReport report;
    report.strDescription = command.description;
    report.thisPc = CThisPc::Read();
    const bool bMap = command.action == CliAction::Map;
    // A router given by hand is known from the start, and answers no search.
    bool bRouterKnown = !command.routerUrl.IsEmpty();
    report.bRouterFound = bRouterKnown;
    report.strRouter = command.routerUrl;
    RouterAt known;
    known.strDescriptionUrl = command.routerUrl;
    std::vector<Removal> removals;
    if (command.bAll) {
        const CommandEnd listed = runToEnd([&] { controlPoint.ListMappings(); });
        if (listed.bRouterAnswered && !bRouterKnown) {
            KeepRouter(command, listed.outcome, report, known);
            bRouterKnown = true;
        }
        // PCP and NAT-PMP cannot list: what the state file knows is all there is.
        const bool bOnGateway = known.IsGateway();
        report.bListed = bOnGateway || (listed.bEnded && listed.bSucceeded);
        removals = RemovalsOf(command, controlPoint, listed.outcome, !bOnGateway && listed.bEnded && listed.bSucceeded,
                              report.thisPc);
        if (removals.empty())
            controlPoint.Log(LogText::kNothingToRemove);
    } else {
        for (const Forwarding& forwarding : command.forwardings)
            removals.push_back({forwarding, command.address, false});
    }
    bool bStopped = false;
    for (const Removal& removal : removals) {
        if (bStopped) {
            ForwardingResult skipped;
            skipped.forwarding = removal.forwarding;
            skipped.nExternalPortAsked = command.nExternalPort;
            report.results.push_back(skipped);
            continue;
        }
        // What a gateway's record says of the forwarding an unmap names, before the unmap forgets it.
        const MappingState records = bMap || removal.listed ? MappingState{} : controlPoint.KnownMappings();
        MappingRequest request = ForwardingRequest(command, removal.forwarding);
        request.strAddress = removal.strAddress;
        const bool bIpv6 = IsIpv6Text(removal.strAddress);
        const CommandEnd end = runToEnd([&] {
            if (bIpv6 && command.bAll)
                controlPoint.SetReach(RouterReach{removal.strAddress, CString()});
            // A mapping the state file knows from a gateway goes to the gateway that led.
            RouterAt at = known;
            if (removal.bOnGateway && !at.IsGateway())
                at.nProtocol = MappingProtocol::Pcp;
            if (bRouterKnown && !bIpv6 && at.IsKnown()) {
                if (bMap)
                    controlPoint.MapAt(at, request);
                else
                    controlPoint.UnmapAt(at, request);
            } else if (bMap) {
                controlPoint.MapPort(request);
            } else {
                controlPoint.UnmapPort(request);
            }
        });
        report.results.push_back(ResultOf(end, removal, command.nExternalPort, bMap));
        ForwardingResult& result = report.results.back();
        if (!bMap && !removal.listed && end.outcome.router.IsGateway() && removal.forwarding.nPort != 0) {
            result.listed = RecordOf(records, end.outcome.router, removal.forwarding, report.thisPc);
            // Removed without a record: NAT-PMP's delete, which names the local port alone.
            if (!result.listed && result.nOutcome == ForwardingResult::Outcome::Done)
                result.listed = ByLocalPort(result);
        }
        // The look-up before the delete named where the forwarding led.
        if (!bMap && !removal.listed && end.outcome.removing && result.nOutcome == ForwardingResult::Outcome::Done)
            result.listed = FactsOfEntry(*end.outcome.removing, std::string(), report.thisPc);
        // NAT-PMP's removal of every mapping said so as it began.
        if (!bMap && removal.forwarding.nPort != 0 && result.nOutcome == ForwardingResult::Outcome::Done)
            controlPoint.Log(RemovedLine(FactsOfResult(report, result, false)).c_str());
        if (!bRouterKnown && end.bRouterAnswered && !bIpv6) {
            KeepRouter(command, end.outcome, report, known);
            bRouterKnown = true;
        }
        // Out of time, or no router at all: the forwardings left would fare no better.
        bStopped = !end.bEnded || (!bRouterKnown && !bIpv6);
    }
    return report;
}
