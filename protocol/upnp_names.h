// The names and addresses every part of the protocol agrees on.
#pragma once

inline constexpr char kServiceType[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
// The service as an SSDP answer names it, without the "urn:" in front.
inline constexpr const char* kServiceText = kServiceType + 4;
// The port-mapping services of routers that do not offer WANIPConnection:1: IGD v2
// devices, and DSL routers whose WAN link is a PPP session.
inline constexpr char kIpV2ServiceType[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
inline constexpr char kPppServiceType[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";
// The same services as TR-064 devices name them, some answering a search for these alone.
inline constexpr char kDslIpServiceType[] = "urn:dslforum-org:service:WANIPConnection:1";
inline constexpr char kDslPppServiceType[] = "urn:dslforum-org:service:WANPPPConnection:1";
// What the repeated IPv4 search asks for, in this order.
inline constexpr const char* kRepeatedSearchTypes[] = {kServiceType, kIpV2ServiceType, kPppServiceType,
                                                       kDslIpServiceType, kDslPppServiceType};
// The IPv6 firewall of IGD v2 devices, which opens pinholes to this computer's own address.
inline constexpr char kFirewallServiceType[] = "urn:schemas-upnp-org:service:WANIPv6FirewallControl:1";
inline constexpr char kMulticastGroup[] = "239.255.255.250";
// SSDP's link-local group for IPv6.
inline constexpr char kSsdpMulticastV6[] = "ff02::c";
inline constexpr unsigned kSsdpPort = 1900;
