// The one line that ends a successful map in velmora-cli: what now reaches this PC, from
// where, and for how long.
#pragma once

#include "control/port_mapping_session.h"

#include <string>

// "11.22.33.44:25565/TCP now reaches 10.77.0.2:25565 for 7 days." (the router's port alone
// when it did not say its address; "for as long as the router keeps it" for a lease of 0),
// or for a pinhole "[2001:db8::20]:25565/TCP is now open through the router's IPv6 firewall for 1 day."
std::string MapSummaryLine(const GrantedMapping& granted);
