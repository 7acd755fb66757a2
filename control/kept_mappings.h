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

class CKeptMappings {
public:
    using Clock = std::chrono::steady_clock;

    explicit CKeptMappings(std::chrono::milliseconds checkInterval) : m_checkInterval(checkInterval) {}
    void SetCheckInterval(std::chrono::milliseconds interval) { m_checkInterval = interval; }

    std::size_t Count() const { return m_kept.size(); }
    bool IsEmpty() const { return m_kept.empty(); }
    const GrantedMapping* Grant(unsigned nPort, bool bTcp) const;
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
    // A router spoke of its restart, with the epoch a PCP or NAT-PMP gateway announced.
    std::optional<CString> OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch,
                                             Clock::time_point now);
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
    };

    void Granted(KeptMapping& kept, const GrantedMapping& granted, Clock::time_point now) const;
    void OnCheckEnded(KeptMapping& kept, bool bSucceeded, const GrantedMapping& granted, Clock::time_point now);

    std::chrono::milliseconds m_checkInterval;
    std::vector<KeptMapping> m_kept;
    Work m_work;
    // The kept mappings' router stopped answering, and has not answered since.
    bool m_bUnanswered = false;
};
