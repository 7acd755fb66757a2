// What velmora-cli prints after the log of a list, and of a map or unmap of several
// forwardings: the list's table, a line per forwarding with this PC's marked and a count,
// and the tally of what was made or removed.
#pragma once

#include "cli/forwarding_facts.h"
#include "cli/forwarding_run.h"

#include <string>
#include <vector>

// "* 8081/TCP → 10.77.0.2:8000, permanent, game server": the public port and protocol,
// the address and port it leads to, the lease in words and the description; "* " marks
// this PC's, two spaces the others'.
std::string ForwardingRow(const ForwardingFacts& facts);
// A heading, a row each and the count; the count alone when there is none.
std::vector<std::string> ForwardingTableLines(const std::vector<ForwardingFacts>& forwardings);
// What an unmap removed: "Removed 8081/TCP → 10.77.0.2:8000." when the listing or the
// state file said where it led, else "Removed public port 8081/TCP."; a NAT-PMP delete,
// which names the local port alone: "Removed the forwarding to local port 8000/TCP.".
std::string RemovedLine(const ForwardingFacts& facts);
// "10 of 10 made", "9 of 10 removed; not removed: 8081/TCP".
std::string TallyLine(const ForwardingReport& report, bool bMap);
