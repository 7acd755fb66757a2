#include "control/search_failure_cause.h"

CString SearchFailureCause(const SearchNetworks& networks)
{
    if (networks.networks.empty())
        return "This PC has no IPv4 network up; connect it to the router's network.";
    if (networks.nMulticastSource == 0)
        return "This PC has no route to the search's multicast group, nor a default gateway.";
    return "The system refused to send the search; a firewall on this PC may block it.";
}

CString SearchFailureCauseV6(const CString& searchAddress, const CString& foreignAddress)
{
    if (!foreignAddress.IsEmpty())
        return foreignAddress + " is not this PC's address.";
    if (searchAddress.IsEmpty())
        return "This PC has no global IPv6 address to search from.";
    return "This PC has no route to the IPv6 search group, nor an IPv6 default gateway.";
}
