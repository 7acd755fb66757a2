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
    // IGD v2's add that lets the router choose the public port.
    AddAnyRequest = 11,
    // IGD v2's listing of a range of public ports in one reply.
    ListRequest = 12,
    // Whether a router's own internet connection is up, asked while choosing among routers.
    StatusInfoRequest = 13,
};

// What a command does. A renewal and a release go to the router that granted a mapping,
// without a search; a check reads what the network allows and changes nothing.
enum class CommandMode { None, Map, Unmap, List, Check, Renew, Release };

// Which kind of address a command is for, read once as the command starts: an IPv6 one
// is reached through the router's firewall, not by forwarding.
enum class AddressFamily { Ipv4, Ipv6 };

struct CommandState {
    CommandMode nMode = CommandMode::None;
    // The entry asked for in a listing.
    unsigned nListIndex = 0;
    RequestKind nKind = NoRequest;
    // Whether the request in flight went out in the M-POST form.
    bool bMPost = false;

    // The command ends once the old mapping is gone.
    bool IsRemoval() const { return nMode == CommandMode::Unmap || nMode == CommandMode::Release; }
};
