// CKeptMappings: what the keeper decides, without a socket, a timer or a clock of its own.
// Each event comes with the time it happens at and returns what follows from it: lines to
// log, work to run, whether the routers to watch changed. The keeper's shell turns these
// into timers, datagram sockets and log lines.
#pragma once

#include "control/port_mapping_session.h"
#include "platform/network_interfaces.h"
#include "platform/string.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What is due for one kept mapping: its renewal, or a check that looks it up and maps it
// again only when the router lost it or holds it for this PC's former address.
struct KeptWork {
    MappingRequest request;
    GrantedMapping granted;
    // This PC's former address, whose mapping the router may still hold.
    CString strReplacedAddress;
    bool bCheck = false;
};

// A kept mapping's public port and when its renewal (or, after a failed one, its retry) is due.
template <class Clock>
struct KeptRenewalAt {
    unsigned nPort = 0;
    bool bTcp = true;
    typename Clock::time_point due;
};

class CKeptMappings {
public:
    using Clock = std::chrono::steady_clock;

    explicit CKeptMappings(std::chrono::milliseconds checkInterval) : m_checkInterval(checkInterval) {}
    void SetCheckInterval(std::chrono::milliseconds interval) { m_checkInterval = interval; }

    std::size_t Count() const { return m_kept.size(); }
    bool IsEmpty() const { return m_kept.empty(); }
    const GrantedMapping* Grant(unsigned nPort, bool bTcp) const;
    // Each kept mapping's next renewal, in the order they were kept.
    std::vector<KeptRenewalAt<Clock>> Renewals() const;
    // The routers of the kept mappings, each once, the first kept's first.
    std::vector<CString> Routers() const;

    // bOwnAddress: it forwards to one of this PC's own addresses, which it follows.
    void Add(const MappingRequest& request, const GrantedMapping& granted, bool bOwnAddress, Clock::time_point now);
    void Remove(unsigned nPort, bool bTcp);
    // When the next renewal or check is due; none while nothing is kept.
    std::optional<Clock::time_point> NextDue() const;
    // The work due by now, which becomes the work in flight; none when nothing is due yet.
    std::optional<KeptWork> TakeDue(Clock::time_point now);

    // While a quiet check runs, its lines wait for its end; true when this one was held.
    bool Hold(const CString& line);
    // A user's command took over: the held lines go.
    void DropHeld();
    void NoteRegranted() { m_work.bRegranted = true; }
    // The work in flight ended; granted is what it was granted (port 0: nothing). The lines
    // to log: the held ones when they matter, and a line when the router stopped or started
    // answering again.
    std::vector<CString> EndWork(bool bSucceeded, const GrantedMapping& granted, Clock::time_point now);

    // The mappings that which picks are checked at once; the line to log, or none when it
    // picked none.
    std::optional<CString> CheckNow(const char* pszWhy, const std::function<bool(const GrantedMapping&)>& which,
                                    Clock::time_point now);
    // A UPnP router's NOTIFYs say it restarted: its mappings are checked at once.
    std::optional<CString> OnRouterRestarted(const CString& router, Clock::time_point now);
    // A PCP or NAT-PMP gateway announced itself unasked, with its epoch. The first
    // announcement of a burst brings one renewal of each mapping kept at that gateway, wait
    // from now (the random spread the shell drew), whatever the epoch: a gateway that counts
    // its epoch from the system's start keeps it across a restart that lost its mappings. The
    // renewal's answer tells whether the mapping was lost. The line to log, or none.
    std::optional<CString> OnGatewayAnnounced(const CString& gateway, std::uint32_t nEpoch, Clock::time_point now,
                                              std::chrono::milliseconds wait);
    // Announcements each within this of the one before are one burst: a gateway repeats its
    // announcement after one restart, NAT-PMP's last two 64 s apart (RFC 6886 section 3.2.1).
    // One whose epoch shows a restart since the one before starts a burst of its own.
    static constexpr std::chrono::seconds kAnnounceBurstGap{120};
    // This PC's networks as they are now: a kept mapping whose own address left while its
    // router's network is still there moves to the PC's new address. A line for each moved.
    std::vector<CString> FollowAddresses(const SearchNetworks& networks, Clock::time_point now);

private:
    struct KeptMapping {
        MappingRequest request;
        GrantedMapping granted;
        Clock::time_point due;
        Clock::time_point expiry;
        // When it is next looked at without renewing it.
        Clock::time_point checkDue;
        int nFailures = 0;
        bool bOwnAddress = false;
        CString strReplacedAddress;
        // The renewal a gateway's announcement brought, not yet run to its end.
        std::optional<Clock::time_point> announcedDue;
    };
    // A gateway whose announcements are heard: when the last one came, and its epoch.
    struct HeardGateway {
        CString gateway;
        Clock::time_point lastHeard;
        std::uint32_t nEpoch = 0;
    };
    // The kept work in flight: which mapping, and what it may still tell.
    struct Work {
        unsigned nPort = 0;
        bool bTcp = false;
        // It only checks the mapping; its lines wait for its end.
        bool bChecking = false;
        bool bHolding = false;
        std::vector<CString> heldLines;
        bool bRegranted = false;
        // Taken while an announcement's renewal was due, which its end settles.
        bool bAnnounced = false;
    };

    // The first of its renewal, its check and an announcement's renewal.
    static Clock::time_point DueOf(const KeptMapping& kept);
    void Granted(KeptMapping& kept, const GrantedMapping& granted, Clock::time_point now) const;
    void OnCheckEnded(KeptMapping& kept, bool bSucceeded, const GrantedMapping& granted, Clock::time_point now);

    std::chrono::milliseconds m_checkInterval;
    std::vector<KeptMapping> m_kept;
    std::vector<HeardGateway> m_heard;
    Work m_work;
    // The kept mappings' router stopped answering, and has not answered since.
    bool m_bUnanswered = false;
};
