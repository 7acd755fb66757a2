// CControlPoint runs every command: it keeps the log, tells the observer, holds the
// exchange deadline and the command's end, and drives the protocol session below it.
#pragma once

#include "control/command_observer.h"
#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "control/upnp_session.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "platform/window.h"

#include <chrono>
#include <vector>

class CControlPoint : private CSessionHost {
public:
    // How long one exchange with the device may take from its request to its verdict.
    static constexpr int kAnswerDeadlineMs = 30000;

    CControlPoint();
    ~CControlPoint();
    CControlPoint(const CControlPoint&) = delete;
    CControlPoint& operator=(const CControlPoint&) = delete;

    void SetLogWindow(HWND hWnd);
    void SetObserver(CCommandObserver* pObserver) { m_pObserver = pObserver; }

    // Where the commands that follow look for the router, and which address they are for.
    void SetReach(const RouterReach& reach) { m_upnp.SetReach(reach); }
    void MapPort(const MappingRequest& request);
    void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    void UnmapPort(unsigned nPort, bool bTcp);
    void ListMappings();
    // Removes a mapping a map made, at the router that granted it, without a search.
    void ReleaseMapping(const MappingRequest& request, const GrantedMapping& granted);

    // From now on each map whose router grants a finite lease is renewed at half its lease
    // (a failed renewal again, sooner, within the lease) for as long as this object lives.
    // Renewals wait for a command that is running; they append to the log.
    void KeepMappingsAlive(bool bKeep) { m_bKeepAlive = bKeep; }
    // How many mappings are being kept alive.
    std::size_t KeptMappingCount() const { return m_kept.size(); }

    void Log(const CString& text, bool bReplace) override;

    // Tests shorten the deadline so that they need not wait for it.
    void SetAnswerDeadlineMs(int nMilliseconds) { m_nAnswerDeadlineMs = nMilliseconds; }

    // Read-only views for the front ends and tests.
    const CString& GetLogText() const { return m_strLog; }
    const CString& GetControlUrl() const { return m_upnp.GetControlUrl(); }
    const CommandState& GetCommandState() const { return m_upnp.GetCommandState(); }
    // What the last command, when it was a successful map, was granted; port 0 otherwise.
    const GrantedMapping& GetGrantedMapping() const { return m_granted; }

private:
    void OnRouterFound() override;
    void OnRequestSent() override;
    void OnMappingGranted(const GrantedMapping& granted) override;
    void OnSessionEnded(bool bSucceeded) override;

    enum class Running { Nothing, Map, Unmap, List, Release, Renewal };
    using Clock = std::chrono::steady_clock;
    struct KeptMapping {
        MappingRequest request;
        GrantedMapping granted;
        Clock::time_point due;
        Clock::time_point expiry;
        int nFailures = 0;
    };

    // Ends whatever the previous command still had going, then hands the new one on.
    CPortMappingSession& BeginCommand(Running nRunning);
    void Keep(const GrantedMapping& granted);
    void Forget(unsigned nPort, bool bTcp);
    void OnRenewalEnded(bool bSucceeded);
    void ScheduleRenewal();
    void OnRenewalDue();
    void EndCommand(bool bSucceeded);
    void AbandonCommand();
    void OnAnswerOverdue();

    CString m_strLog;
    HWND m_hLogWnd = nullptr;
    CCommandObserver* m_pObserver = nullptr;
    GrantedMapping m_granted;
    Running m_nRunning = Running::Nothing;
    MappingRequest m_lastMap;
    bool m_bKeepAlive = false;
    std::vector<KeptMapping> m_kept;
    // The kept mapping a renewal in flight is for: its port and protocol.
    unsigned m_nRenewingPort = 0;
    bool m_bRenewingTcp = false;
    COneShotTimer m_renewalTimer{[this] { OnRenewalDue(); }};
    int m_nAnswerDeadlineMs = kAnswerDeadlineMs;
    COneShotTimer m_answerDeadline{[this] { OnAnswerOverdue(); }};
    CUpnpSession m_upnp{*this};
};
