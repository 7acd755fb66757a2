// What Velmora remembers of each network it has worked on: the UPnP router found there, or
// that only a PCP or NAT-PMP gateway answered, so that a later command asks it at once.
// CRouterMemory is the one owner of its file, `routers` in the state folder.
#pragma once

#include "platform/network_interfaces.h"
#include "platform/string.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A network as this PC tells it from the next: the interface of the default route, the
// gateway's address and, where the system gives it, the gateway's link-layer address.
struct NetworkKey {
    std::string strInterface;
    std::string strGateway;
    std::string strLinkAddress;

    bool operator==(const NetworkKey&) const = default;
};

NetworkKey NetworkKeyOf(const DefaultRoute& route);

struct RememberedRouter {
    NetworkKey network;
    // No UPnP router answered there, a PCP or NAT-PMP gateway did; the fields below are empty.
    bool bGatewayOnly = false;
    // As a search answer names it, without "http://".
    std::string strDescriptionUrl;
    std::string strControlUrl;
    std::string strServiceType;
    // The root device's UDN: a run confirms it before it sends the router anything else.
    std::string strUdn;
    // Unix time it was written.
    std::int64_t nSaved = 0;

    // The same router on the same network, whenever it was written.
    bool SameAs(const RememberedRouter& other) const;
};

// The file's text: the line "velmora-routers 1", then a line per network, its fields
// written as the state file's are (an empty field leaves two spaces):
//   router INTERFACE GATEWAY LINK-ADDRESS DESCRIPTION-URL CONTROL-URL SERVICE-TYPE UDN SAVED
//   gateway INTERFACE GATEWAY LINK-ADDRESS SAVED
std::string WriteRouterText(const std::vector<RememberedRouter>& routers);
// Nothing when any line is not as written above.
std::optional<std::vector<RememberedRouter>> ReadRouterText(const std::string& text);

// The file in the state folder; empty when the environment names no folder.
std::filesystem::path RouterMemoryPath();

class CRouterMemory {
public:
    // Seconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;
    using Notice = std::function<void(const CString&)>;

    // A laptop meets a few networks; the oldest beyond these are forgotten.
    static constexpr std::size_t kMostNetworks = 32;
    // A gateway-only network is trusted for a day: a UPnP router turned on there later
    // answers too late to be heard beside a gateway that leads at once.
    static constexpr std::int64_t kGatewayOnlyTrustSeconds = 24 * 60 * 60;

    // An empty path follows RouterMemoryPath() at each call, as the environment says.
    explicit CRouterMemory(std::filesystem::path path = {}, Clock clock = {});

    // Hears the line of a damaged file set aside, once the lock is released.
    void SetNotice(Notice notice) { m_notice = std::move(notice); }

    // What the network had last time, when it is still to be trusted.
    std::optional<RememberedRouter> Find(const NetworkKey& network);
    // Replaces what the network had. The file is written only when that changes.
    void Remember(RememberedRouter router);
    void Forget(const NetworkKey& network);

private:
    std::filesystem::path Path() const;
    std::int64_t Now() const;
    bool IsTrusted(const RememberedRouter& router, std::int64_t nNow) const;
    // Reads the file, setting a damaged one aside with its line.
    std::vector<RememberedRouter> Load(const std::filesystem::path& path, std::int64_t nNow,
                                       std::vector<CString>& lines) const;
    // Loads, lets change alter the list and saves it when change says it did, all under the lock.
    void Change(const std::function<bool(std::vector<RememberedRouter>&)>& change);
    void Tell(const std::vector<CString>& lines) const;

    std::filesystem::path m_path;
    Clock m_clock;
    Notice m_notice;
};
