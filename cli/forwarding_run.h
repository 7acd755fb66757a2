// A map or unmap of several forwardings: the first finds the router, each one after goes
// to that same router without a search, one log block each. unmap --all lists first.
#pragma once

#include "cli/arguments.h"
#include "cli/forwarding_facts.h"
#include "control/command_outcome.h"
#include "control/port_mapping_session.h"
#include "platform/string.h"

#include <functional>
#include <optional>
#include <vector>

class CControlPoint;

// How one command started on the control point ended.
struct CommandEnd {
    bool bEnded = false; // false: the time ran out first
    bool bSucceeded = false;
    bool bRouterAnswered = false;
    CString strLastLine; // the last line it logged
    bool bNothingHeld = false; // a removal's router held nothing on the port
    // As the command ended, or as it stood when the time ran out.
    CommandOutcome outcome;
};
// Starts a command and runs the loop until it ends or the command's time is up.
using RunToEnd = std::function<CommandEnd(const std::function<void()>& start)>;

struct ForwardingResult {
    // NothingHeld: an unmap's router held nothing on the port, which is as good as removed.
    enum class Outcome { NotTried, NoAnswer, Failed, Done, NothingHeld };
    Forwarding forwarding;
    unsigned nExternalPortAsked = 0; // 0: the same as the port
    Outcome nOutcome = Outcome::NotTried;
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    CString strAddress;  // the PC's address it is for, when known
    GrantedMapping granted; // a map's grant; port 0 otherwise
    CString strLastLine;
    // unmap --all: the entry or record it removes, as the listing or the state file had it.
    std::optional<ForwardingFacts> listed;
    CString strRouter; // the router or gateway it went to, by address or URL; empty: none
};

struct ForwardingReport {
    std::vector<ForwardingResult> results;
    // unmap --all: the router's listing ended well (or its protocol cannot list).
    bool bListed = true;
    bool bRouterFound = false;
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    CString strRouter; // the router's URL or the gateway's address
    CString strDescription; // map: the description asked for
    CThisPc thisPc;         // whose forwardings are this PC's

    bool AllDone() const;
};

// What a map of one forwarding asks the router for.
MappingRequest ForwardingRequest(const CliCommand& command, const Forwarding& forwarding);

// What the map or unmap left of one forwarding, as far as it is known.
ForwardingFacts FactsOfResult(const ForwardingReport& report, const ForwardingResult& result, bool bMap);

ForwardingReport RunForwardings(const CliCommand& command, CControlPoint& controlPoint, const RunToEnd& runToEnd);
