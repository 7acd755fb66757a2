// The PC's own addresses as the address box lists them.
#pragma once

#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "platform/string.h"

#include <cstdint>
#include <vector>

// From a host entry (network byte order): the private ranges first, each put in front
// of the ones before it, then the rest in order; at most the first ten of the entry.
CStringArray LocalAddressList(const std::vector<std::uint32_t>& hostEntry);

// The dotted text of an address in network byte order.
CString DottedAddress(std::uint32_t nNetworkOrder);

// The box's list: the IPv4 addresses as LocalAddressList gives them, then the global IPv6
// addresses, stable ones before temporary ones, each group in the system's order.
CStringArray AddressBoxList(const std::vector<std::uint32_t>& hostEntry, const std::vector<LocalAddressV6>& addressesV6);

// The address to point a user to when IPv4 cannot let anyone in: the first global stable
// IPv6 address, else the first global temporary one; empty when there is none.
CString PublicIpv6Address(const std::vector<LocalAddressV6>& addressesV6);

// The interface of address among this PC's IPv6 addresses; 0 when it is not one of them.
unsigned InterfaceOfLocalIpv6(const std::vector<LocalAddressV6>& addressesV6, const CString& address);

// The IPv6 default gateways on interface nInterface (any when 0), with nPort, in the
// system's order; a link-local one carries its interface as its scope, without which it
// names no host.
std::vector<CSocketAddress> Ipv6GatewaysOn(const std::vector<GatewayV6>& gateways, unsigned nInterface,
                                           unsigned nPort = 0);
