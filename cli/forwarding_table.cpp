#include "cli/forwarding_table.h"

#include "protocol/lease_words.h"

#include <algorithm>

namespace {
std::string PortText(const std::optional<unsigned>& port)
{
    return port ? std::to_string(*port) : "?";
}

std::string ProtocolText(const std::optional<bool>& tcp)
{
    return tcp ? (*tcp ? "TCP" : "UDP") : "?";
}

std::string LeaseText(const ForwardingFacts& facts)
{
    switch (facts.nLease) {
    case ForwardingFacts::Lease::Permanent:
        return "permanent";
    case ForwardingFacts::Lease::Seconds:
        return FormatLeaseWords(static_cast<std::uint32_t>(std::min<std::int64_t>(facts.nLeaseSeconds, 0xFFFFFFFF)))
                   .str() +
               " left";
    case ForwardingFacts::Lease::Unknown:
        break;
    }
    return "lease unknown";
}

// What stands for the description where the protocol carries none.
std::string DescriptionText(const ForwardingFacts& facts)
{
    if (facts.description)
        return *facts.description;
    if (!facts.via)
        return "";
    switch (*facts.via) {
    case MappingProtocol::Pcp:
        return "PCP";
    case MappingProtocol::NatPmp:
        return "NAT-PMP";
    case MappingProtocol::Pinhole:
        return "IPv6 pinhole";
    case MappingProtocol::Upnp:
        break;
    }
    return "";
}

std::string HostPort(const std::string& strAddress, const std::optional<unsigned>& port)
{
    const bool bIpv6 = strAddress.find(':') != std::string::npos;
    return (bIpv6 ? "[" + strAddress + "]" : strAddress) + ":" + PortText(port);
}

std::string ForwardingName(const Forwarding& forwarding)
{
    if (forwarding.nPort == 0)
        return forwarding.bTcp ? "every NAT-PMP TCP mapping" : "every NAT-PMP UDP mapping";
    return std::to_string(forwarding.nPort) + (forwarding.bTcp ? "/TCP" : "/UDP");
}
} // namespace

std::string ForwardingRow(const ForwardingFacts& facts)
{
    // One string appended to, as a long table makes a row per forwarding.
    std::string row;
    row.reserve(96);
    row += facts.bThisPc ? "* " : "  ";
    row += PortText(facts.externalPort);
    row += '/';
    row += ProtocolText(facts.tcp);
    if (!facts.strRemoteHost.empty()) {
        row += " from ";
        row += facts.strRemoteHost;
    }
    const std::string& address = facts.strLocalAddress.empty() ? "?" : facts.strLocalAddress;
    row += " \xE2\x86\x92 ";
    row += HostPort(address, facts.localPort);
    row += ", ";
    row += LeaseText(facts);
    if (facts.enabled == false)
        row += ", disabled";
    if (const std::string description = DescriptionText(facts); !description.empty()) {
        row += ", ";
        row += description;
    }
    return row;
}

std::vector<std::string> ForwardingTableLines(const std::vector<ForwardingFacts>& forwardings)
{
    std::vector<std::string> lines;
    if (!forwardings.empty())
        lines.push_back("Forwardings (* to this PC):");
    for (const ForwardingFacts& facts : forwardings)
        lines.push_back(ForwardingRow(facts));
    const auto nThisPc = std::count_if(forwardings.begin(), forwardings.end(),
                                       [](const ForwardingFacts& facts) { return facts.bThisPc; });
    std::string count = std::to_string(forwardings.size()) + (forwardings.size() == 1 ? " forwarding" : " forwardings");
    if (!forwardings.empty())
        count += ", " + std::to_string(nThisPc) + " to this PC";
    lines.push_back(count + ".");
    return lines;
}

std::string RemovedLine(const ForwardingFacts& facts)
{
    const std::string strPublic = PortText(facts.externalPort) + "/" + ProtocolText(facts.tcp);
    if (!facts.externalPort && facts.localPort)
        return "Removed the forwarding to local port " + PortText(facts.localPort) + "/" + ProtocolText(facts.tcp) + ".";
    if (facts.strLocalAddress.empty() || !facts.localPort)
        return "Removed public port " + strPublic + ".";
    return "Removed " + strPublic + " \xE2\x86\x92 " + HostPort(facts.strLocalAddress, *facts.localPort) + ".";
}

std::string TallyLine(const ForwardingReport& report, bool bMap)
{
    const char* pszDone = bMap ? "made" : "removed";
    std::string notFound;
    std::string notDone;
    std::size_t nDone = 0;
    for (const ForwardingResult& result : report.results) {
        std::string* pNames = &notDone;
        if (result.nOutcome == ForwardingResult::Outcome::Done) {
            ++nDone;
            continue;
        }
        if (result.nOutcome == ForwardingResult::Outcome::NothingHeld)
            pNames = &notFound;
        *pNames += (pNames->empty() ? "" : ", ") + ForwardingName(result.forwarding);
    }
    std::string line = std::to_string(nDone) + " of " + std::to_string(report.results.size()) + " " + pszDone;
    if (!notFound.empty())
        line += "; not found: " + notFound;
    if (!notDone.empty())
        line += std::string("; not ") + pszDone + ": " + notDone;
    return line;
}
