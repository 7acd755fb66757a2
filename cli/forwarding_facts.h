// One forwarding as a router holds it, or as a map or unmap left it: what list, map and
// unmap say of each, in their JSON documents and in the list's table.
#pragma once

#include "control/mapping_store.h"
#include "control/port_mapping_session.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ForwardingFacts {
    enum class Lease { Permanent, Seconds, Unknown };
    std::optional<bool> tcp; // empty: the router named neither TCP nor UDP
    std::optional<unsigned> externalPort;
    std::string strLocalAddress; // empty: not known
    std::optional<unsigned> localPort;
    std::string strRemoteHost; // empty: every host
    Lease nLease = Lease::Unknown;
    std::int64_t nLeaseSeconds = 0; // with Lease::Seconds: the seconds it has left, or was granted
    std::optional<std::string> description;
    std::optional<bool> enabled;
    std::optional<MappingProtocol> via; // empty: no router was asked
    std::string strRouter;              // the router's or gateway's address; empty: none
    bool bThisPc = false;
};

// This PC's own addresses, IPv4 and IPv6, each in its short form.
class CThisPc {
public:
    CThisPc() = default;
    explicit CThisPc(const std::vector<std::string>& addresses);
    // The addresses of the interfaces that are up.
    static CThisPc Read();

    bool Holds(const std::string& strAddress) const;

private:
    std::vector<std::string> m_addresses;
};

// A router's entry; strRouter is the router's address.
ForwardingFacts FactsOfEntry(const PortMappingEntry& entry, const std::string& strRouter, const CThisPc& thisPc);
// What the state file knows of a PCP mapping or a pinhole this PC made, with the seconds
// left at nNow.
ForwardingFacts FactsOfRecord(const PcpMappingRecord& record, std::int64_t nNow, const CThisPc& thisPc);
ForwardingFacts FactsOfPinhole(const PinholeRecord& record, std::int64_t nNow, const CThisPc& thisPc);
// What a map was granted.
ForwardingFacts FactsOfGrant(const GrantedMapping& granted, const CString& description, const CThisPc& thisPc);

// The host of a router named by URL ("http://[2001:db8::1]:5000/ctl", "10.0.0.1:5000/x"),
// or the address itself.
std::string RouterAddressOf(const std::string& strRouter);

// How a forwarding was made, as the documents name it: "upnp", "pcp", "natpmp", "pinhole".
const char* ViaName(MappingProtocol nProtocol);
