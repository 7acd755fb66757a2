// What a router says of its own internet connection when asked (GetStatusInfo and
// GetExternalIPAddress), and how that ranks it among routers that answered one search.
#pragma once

#include "platform/string.h"

struct RouterStatus {
    bool bStatusGiven = false;
    CString strConnectionStatus; // NewConnectionStatus, as the router sent it
    bool bAddressGiven = false;
    CString strExternalAddress;
};

// Best first.
enum class RouterStanding {
    Public,    // its connection is up, with a public address
    Connected, // its connection is up, and its address is no public one or was not given
    Unknown,   // it told neither
    Down,      // it says it is not connected, or names no address (0.0.0.0, empty, no address)
};

RouterStanding StandingOf(const RouterStatus& status);
