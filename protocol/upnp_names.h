// The names and addresses every part of the protocol agrees on.
#pragma once

inline constexpr char kServiceType[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
// The service as an SSDP answer names it, without the "urn:" in front.
inline constexpr const char* kServiceText = kServiceType + 4;
// The port-mapping services of routers that do not offer WANIPConnection:1: IGD v2
// devices, and DSL routers whose WAN link is a PPP session.
inline constexpr char kIpV2ServiceType[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
inline constexpr char kPppServiceType[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";
// The three in the order a complete description falls back to them.
inline constexpr const char* kMappingServiceTypes[] = {kServiceType, kIpV2ServiceType, kPppServiceType};
// The IPv6 firewall of IGD v2 devices, which opens pinholes to this computer's own address.
inline constexpr char kFirewallServiceType[] = "urn:schemas-upnp-org:service:WANIPv6FirewallControl:1";
inline constexpr char kMulticastGroup[] = "239.255.255.250";
// SSDP's link-local group for IPv6.
inline constexpr char kSsdpMulticastV6[] = "ff02::c";
inline constexpr unsigned kSsdpPort = 1900;
