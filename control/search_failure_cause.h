// The line that follows "UPNP Device Search failed.": why, as far as this PC can tell.
#pragma once

#include "platform/network_interfaces.h"
#include "platform/string.h"

// Over IPv4: no network up, no route to the multicast group (and no default gateway to
// ask instead), or the system refused the datagram.
CString SearchFailureCause(const SearchNetworks& networks);

// Over IPv6: foreignAddress, when the command is for an address that is not this PC's;
// else no address to search from (searchAddress empty), or no route to ff02::c and no
// IPv6 default gateway.
CString SearchFailureCauseV6(const CString& searchAddress, const CString& foreignAddress);
