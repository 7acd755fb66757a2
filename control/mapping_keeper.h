// CMappingKeeper: the mappings a map made that stay alive for as long as the program runs.
// It holds each grant, when it is next renewed (half its lease) or checked (every interval,
// at once when its router says it restarted or this PC slept, within a few seconds when its
// gateway announces itself), the watch that notices these,
// and the lines a quiet check holds back until it knows whether they matter. It runs no
// command itself: a due renewal or check is handed to its host as work to run. What it
// decides is CKeptMappings's; this shell holds the timers, the watch's sockets and the clock.
#pragma once

#include "control/kept_mappings.h"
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

    // How long the renewals a gateway's announcement brings wait: uniform up to this
    // (RFC 6887 section 14.1.3), so that the PCs behind one gateway do not all ask at once.
    static constexpr int kAnnounceWaitMostMs = 5000;
    using AnnounceWait = std::function<std::chrono::milliseconds()>;
    // A draw from a generator seeded once per run.
    static AnnounceWait SystemAnnounceWait();

    explicit CMappingKeeper(CMappingKeeperHost& host) : m_host(host) {}

    // Off (the default): nothing a map grants is kept.
    void SetEnabled(bool bKeep) { m_bEnabled = bKeep; }
    // Tests shorten the checks and the watch's tick, and set its clocks.
    void SetIntervals(int nCheckMs, int nTickMs)
    {
        m_kept.SetCheckInterval(std::chrono::milliseconds(nCheckMs));
        m_nTickMs = nTickMs;
    }
    CSleepDetector& SleepDetector() { return m_sleep; }
    // Tests draw the announcement's wait themselves.
    void SetAnnounceWait(AnnounceWait wait) { m_announceWait = std::move(wait); }

    std::size_t Count() const { return m_kept.Count(); }
    // The kept mapping of this port as it now stands (its address may have moved); null
    // when none is kept.
    const GrantedMapping* Grant(unsigned nPort, bool bTcp) const { return m_kept.Grant(nPort, bTcp); }

    // Each kept mapping's next renewal by the wall clock, for a front end to show.
    std::vector<KeptRenewalAt<std::chrono::system_clock>> Renewals() const;

    // A user's map was granted: kept when keeping is on and the lease has an end.
    void OnMapGranted(const MappingRequest& request, const GrantedMapping& granted);
    // A removal succeeded: the mapping is kept no longer.
    void Forget(unsigned nPort, bool bTcp);
    // The next renewal or check, unless a command runs; call once a command ended.
    void Schedule();
    // A user's command starts: no kept work comes in its way, and a check's held lines go.
    void Interrupt();

    // While a quiet check runs, its lines wait for its end; true when this one was held.
    bool Hold(const CString& line) { return m_kept.Hold(line); }
    // The work that ran was granted the mapping anew.
    void NoteRegranted() { m_kept.NoteRegranted(); }
    // The work handed out by RunKept ended; granted is what it was granted (port 0: nothing).
    void OnWorkEnded(bool bSucceeded, const GrantedMapping& granted);

private:
    void OnDue();
    void Tell(const std::vector<CString>& lines);
    void StartWatch();
    void OnWatchTick();
    void OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch);
    // A line that brings checks forward, and the schedule that brings them.
    void CheckSoon(const std::optional<CString>& line);

    CMappingKeeperHost& m_host;
    bool m_bEnabled = false;
    CKeptMappings m_kept{std::chrono::milliseconds(kKeptCheckMs)};
    int m_nTickMs = kWatchTickMs;
    AnnounceWait m_announceWait = SystemAnnounceWait();
    COneShotTimer m_dueTimer{[this] { OnDue(); }};
    CSleepDetector m_sleep;
    COneShotTimer m_watchTimer{[this] { OnWatchTick(); }};
    CRouterRestartWatch m_restartWatch{
        [this](const CString& router, std::optional<std::uint32_t> epoch) { OnRouterRestarted(router, epoch); }};
};
