// CMappingKeeper: the mappings a map made that stay alive for as long as the program runs.
// It holds each grant, when it is next renewed (half its lease) or checked (every interval,
// at once when its router says it restarted or this PC slept), the watch that notices both,
// and the lines a quiet check holds back until it knows whether they matter. It runs no
// command itself: a due renewal or check is handed to its host as work to run.
#pragma once

#include "control/port_mapping_session.h"
#include "control/router_restart_watch.h"
#include "control/sleep_detector.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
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

class CMappingKeeperHost {
public:
    // A user's command runs: kept work waits for its end.
    virtual bool IsCommandRunning() const = 0;
    // The work runs now as a command of its own, which ends in CMappingKeeper::OnWorkEnded.
    virtual void RunKept(const KeptWork& work) = 0;
    // A line of the keeping for the log.
    virtual void LogKept(const CString& line) = 0;

protected:
    ~CMappingKeeperHost() = default;
};

class CMappingKeeper {
public:
    // How often a kept mapping is checked at the router, and how far apart the quiet
    // checks of an unanswered one get at most.
    static constexpr int kKeptCheckMs = 60000;
    // How often the watch of the kept mappings looks at this PC's address and clocks.
    static constexpr int kWatchTickMs = 5000;

    explicit CMappingKeeper(CMappingKeeperHost& host) : m_host(host) {}

    // Off (the default): nothing a map grants is kept.
    void SetEnabled(bool bKeep) { m_bEnabled = bKeep; }
    // Tests shorten the checks and the watch's tick, and set its clocks.
    void SetIntervals(int nCheckMs, int nTickMs)
    {
        m_nCheckMs = nCheckMs;
        m_nTickMs = nTickMs;
    }
    CSleepDetector& SleepDetector() { return m_sleep; }

    std::size_t Count() const { return m_kept.size(); }
    // The kept mapping of this port as it now stands (its address may have moved); null
    // when none is kept.
    const GrantedMapping* Grant(unsigned nPort, bool bTcp) const;

    // A user's map was granted: kept when keeping is on and the lease has an end.
    void OnMapGranted(const MappingRequest& request, const GrantedMapping& granted);
    // A removal succeeded: the mapping is kept no longer.
    void Forget(unsigned nPort, bool bTcp);
    // The next renewal or check, unless a command runs; call once a command ended.
    void Schedule();
    // A user's command starts: no kept work comes in its way, and a check's held lines go.
    void Interrupt();

    // While a quiet check runs, its lines wait for its end; true when this one was held.
    bool Hold(const CString& line);
    // The work that ran was granted the mapping anew.
    void NoteRegranted() { m_work.bRegranted = true; }
    // The work handed out by RunKept ended; granted is what it was granted (port 0: nothing).
    void OnWorkEnded(bool bSucceeded, const GrantedMapping& granted);

private:
    using Clock = std::chrono::steady_clock;
    struct KeptMapping {
        MappingRequest request;
        GrantedMapping granted;
        Clock::time_point due;
        Clock::time_point expiry;
        // When it is next looked at without renewing it.
        Clock::time_point checkDue;
        int nFailures = 0;
        // It forwards to one of this PC's own addresses, which it follows when that changes.
        bool bOwnAddress = false;
        // This PC's former address, whose mapping the router may still hold.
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
        // It granted the mapping anew.
        bool bRegranted = false;
    };

    void OnDue();
    // A quiet check ended: what it held back is told only when it matters.
    void OnCheckEnded(KeptMapping& kept, bool bSucceeded, const GrantedMapping& granted, Clock::time_point now);
    // The kept mapping failed or answered again: one line for each change.
    void NoteAnswered(bool bAnswered);
    void StartWatch();
    void OnWatchTick();
    void OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch);
    void FollowAddressChanges();
    void CheckNow(const char* pszWhy, const std::function<bool(const KeptMapping&)>& which);

    CMappingKeeperHost& m_host;
    bool m_bEnabled = false;
    std::vector<KeptMapping> m_kept;
    Work m_work;
    // The kept mappings' router stopped answering, and has not answered since.
    bool m_bUnanswered = false;
    int m_nCheckMs = kKeptCheckMs;
    int m_nTickMs = kWatchTickMs;
    COneShotTimer m_dueTimer{[this] { OnDue(); }};
    CSleepDetector m_sleep;
    COneShotTimer m_watchTimer{[this] { OnWatchTick(); }};
    CRouterRestartWatch m_restartWatch{
        [this](const CString& router, std::optional<std::uint32_t> epoch) { OnRouterRestarted(router, epoch); }};
};
