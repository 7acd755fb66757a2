// The lines for the forwardings this PC made that no router lists back: the pinholes and
// PCP mappings of the state file, each with its time left, and what an IPv4 unmap leaves open.
#pragma once

#include "control/mapping_store.h"
#include "platform/string.h"

#include <cstdint>
#include <vector>

// "ID 7: [2001:db8::20]:25565 TCP at ROUTER, 3600 s left"
CString PinholeRecordLine(const PinholeRecord& record, std::int64_t nNow);
// "PCP: [2001:db8::20]:25565 TCP at GATEWAY, 3600 s left"; an IPv4 address without brackets.
CString PcpRecordLine(const PcpMappingRecord& record, std::int64_t nNow);

// After an IPv4 unmap of nPort: each pinhole and IPv6 PCP mapping this PC holds on that
// port stays open, said with the command that closes it (unmapCommand, such as
// "velmora-cli unmap", followed by --address ADDR PORT), or without a command (the window),
// the IP to unmap it with. None when there is none.
std::vector<CString> StillOpenLines(const MappingState& known, unsigned nPort, bool bTcp, const CString& unmapCommand);
