// Where a command stands: its mode, the request in flight and the form it went out in.
// The control point holds the one instance; the reply judgement reads it.
#pragma once

enum RequestKind {
    NoRequest = 0,
    DescriptionRequest = 1,
    DeleteRequest = 2,
    AddRequest = 3,
    GetSpecificRequest = 4,
    GetGenericRequest = 5,
    ExternalAddressRequest = 6,
    // The IPv6 firewall's actions.
    FirewallStatusRequest = 7,
    AddPinholeRequest = 8,
    UpdatePinholeRequest = 9,
    DeletePinholeRequest = 10,
};

struct CommandState {
    // The command ends once the old mapping is gone.
    bool bUnmapOnly = false;
    // The command lists every mapping instead of changing one.
    bool bListAll = false;
    // The command reads the router's description and external address, and changes nothing.
    bool bCheckOnly = false;
    // The command renews a mapping made earlier, quietly, at the router that granted it.
    bool bRenew = false;
    // How far a renewal has come: 0 its look-up, 1 its add, 2 the look-up that reads the lease.
    int nRenewStep = 0;
    // The entry asked for in a listing.
    unsigned nListIndex = 0;
    RequestKind nKind = NoRequest;
    // Whether the request in flight went out in the M-POST form.
    bool bMPost = false;
};
