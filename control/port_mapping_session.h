// The seam between a command and the protocol that carries it out: the command (its
// log, deadline and end) lives in CControlPoint; a session below it speaks to the router.
#pragma once

#include "platform/string.h"
#include "protocol/pcp.h"

#include <cstdint>
#include <variant>

// What the user asked to have forwarded to this PC.
struct MappingRequest {
    CString strAddress;
    unsigned nPort = 0;
    bool bTcp = true;
    CString strDescription;
    // 0 asks for a mapping without end, as far as the protocol has one.
    unsigned nLeaseSeconds = 0;
    // The line that follows a finite lease in words: how the front end keeps it alive.
    CString strRenewalHint;
    // The front end's own command for a map ("velmora-cli map"), named in advice; empty
    // in the window.
    CString strMapCommand;
    // The public port to forward; 0: the same as nPort.
    unsigned nExternalPort = 0;
    // When another PC holds the public port, let the router choose another one.
    bool bAnyPort = false;
    // The line that follows the name of the PC holding the public port: how to get another.
    CString strConflictHint = CString();
    // unmap: remove the forwarding even when another PC holds the port.
    bool bForce = false;
    // unmap: the line that follows the name of the PC holding the port: how to remove it all the same.
    CString strForceHint = CString();

    unsigned ExternalPort() const { return nExternalPort != 0 ? nExternalPort : nPort; }
};

// Where a command looks for its router and which of the PC's addresses it is for.
struct RouterReach {
    // Empty: the PC's own address on the network of the router that answers first.
    // A map's own address, when it has one, stands in for this.
    CString strChosenAddress;
    // A description URL given by hand, "http://host:port/path": no search is made.
    CString strRouterUrl;
};

// Pinhole: an opening in an IGD v2 router's IPv6 firewall, not a forwarding.
enum class MappingProtocol { Upnp, Pcp, NatPmp, Pinhole };

// What a map could not read after the router had made the forwarding, which stands all the
// same. Lease: the look-up went unanswered, and the external address was not asked for.
enum class MappingUnread { None, Lease, ExternalAddress };

// Where each protocol made a mapping: what its renewal and its removal go back to. A UPnP
// router's control URL and service.
struct UpnpGrant {
    CString strControlUrl;
    CString strServiceType;
};
// A PCP or NAT-PMP gateway's epoch when it answered (one that went back later means the
// gateway lost its mappings), this PC's steady seconds then, to tell the gateway's clock
// from ours, and PCP's nonce, which a renewal or a delete must name.
struct GatewayGrant {
    std::uint32_t nEpoch = 0;
    std::int64_t nEpochSeenAt = 0;
    PcpNonce nonce{};
};
// An IPv6 firewall's control URL and service, and the ID it gave the pinhole, which its
// renewal and closing name.
struct PinholeGrant {
    CString strControlUrl;
    CString strServiceType;
    std::uint16_t nPinholeId = 0;
};
// The grant's own part is of its protocol's type: a renewal or release goes to the session
// of that type (CControlPoint::SessionFor).
using GrantAt = std::variant<UpnpGrant, GatewayGrant, PinholeGrant>;

// What the router granted for a successful map, so that a later session can renew or
// remove it.
struct GrantedMapping {
    MappingProtocol nProtocol = MappingProtocol::Upnp;
    bool bTcp = true;
    // The PC's address the mapping forwards to.
    CString strInternalAddress;
    unsigned nInternalPort = 0;
    unsigned nExternalPort = 0;
    // As the router reports it: empty when it did not say.
    CString strExternalAddress;
    unsigned nLeaseSeconds = 0;
    // The lease of the request the router took, which a renewal asks for again.
    unsigned nLeaseAsked = 0;
    // Where the mapping was made, so that it can be renewed or removed without a search:
    // the router's address and port (PCP and NAT-PMP: the gateway and 5351).
    CString strRouterHost;
    unsigned nRouterPort = 0;
    GrantAt at;
    MappingUnread nUnread = MappingUnread::None;

    // The protocol's own part; empty when the grant is another protocol's.
    const UpnpGrant* Upnp() const { return std::get_if<UpnpGrant>(&at); }
    const GatewayGrant* Gateway() const { return std::get_if<GatewayGrant>(&at); }
    const PinholeGrant* Pinhole() const { return std::get_if<PinholeGrant>(&at); }
};

// A router whose description named its device and the service a command uses: what a
// later command on the same network may ask at once.
struct DescribedRouter {
    CString strDescriptionUrl; // as a search answer names it, without "http://"
    CString strControlUrl;
    CString strServiceType;
    CString strUdn;
};

// One protocol's way of carrying out the three commands.
class CPortMappingSession {
public:
    virtual ~CPortMappingSession() = default;

    // Holds for the commands that follow.
    virtual void SetReach(const RouterReach& reach) = 0;
    virtual void Map(const MappingRequest& request) = 0;
    // The request's port and protocol; UPnP reads its description and bForce too.
    virtual void Unmap(const MappingRequest& request) = 0;
    virtual void List() = 0;
    // Asks the router that granted the mapping to keep it again for the lease asked for,
    // mapping it anew when the router lost it; appends to the log.
    virtual void Renew(const MappingRequest& request, const GrantedMapping& granted) = 0;
    // Removes the mapping from the router that granted it, without a search.
    virtual void Release(const MappingRequest& request, const GrantedMapping& granted) = 0;
    // Stops whatever is in flight, in silence: it tells nothing more of it.
    virtual void Abandon() = 0;
};
