// CControlPoint runs every command for the two front ends: it drives the protocol sessions,
// holds the exchange deadline and the command's end, and hands lines to the log pane and
// granted maps to the keeper.
#pragma once

#include "control/check_progress.h"
#include "control/command_observer.h"
#include "control/command_state.h"
#include "control/gateway_port_session.h"
#include "control/gateway_probe.h"
#include "control/lead_choice.h"
#include "control/log_pane.h"
#include "control/mapping_keeper.h"
#include "control/mapping_ledger.h"
#include "control/network_recall.h"
#include "control/pinhole_session.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "control/sleep_detector.h"
#include "control/upnp_session.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "platform/window.h"

#include <optional>
#include <vector>

class CControlPoint : private CMappingKeeperHost {
public:
    // How long one exchange with the device may take from its request to its verdict.
    static constexpr int kAnswerDeadlineMs = 30000;
    // How long a check waits for the answers of routers and gateways.
    static constexpr int kCheckWaitMs = 2500;
    static constexpr int kKeptCheckMs = CMappingKeeper::kKeptCheckMs;
    static constexpr int kWatchTickMs = CMappingKeeper::kWatchTickMs;

    CControlPoint();
    ~CControlPoint();
    CControlPoint(const CControlPoint&) = delete;
    CControlPoint& operator=(const CControlPoint&) = delete;

    void SetLogWindow(HWND hWnd);
    void SetObserver(CCommandObserver* pObserver) { m_log.SetObserver(pObserver); }
    // The front end's own unmap command ("velmora-cli unmap"), named where an IPv4 unmap
    // leaves a pinhole open; empty in the window.
    void SetUnmapCommand(const CString& command)
    {
        m_settings.strUnmapCommand = command;
        m_gateway.SetUnmapCommand(command);
    }

    // Where the commands that follow look for the router, and which address they are for.
    void SetReach(const RouterReach& reach);
    void MapPort(const MappingRequest& request);
    // Keeps the description the last map gave, and removes no other PC's forwarding.
    void UnmapPort(unsigned nPort, bool bTcp);
    // The request's port and protocol; its description tells this PC's own forwarding from
    // another program's, and bForce removes the forwarding even when another PC holds the port.
    void UnmapPort(const MappingRequest& request);
    void ListMappings();
    // Asks every protocol what this network allows and changes nothing; the facts are
    // GetUpnpFacts and GetGatewayFacts once it ends. It succeeds when some protocol can map.
    void CheckNetwork();
    // Removes a mapping a map made, at the router that granted it, without a search.
    void ReleaseMapping(const MappingRequest& request, const GrantedMapping& granted);
    // A map or an unmap at the router that led an earlier command, as its outcome named it,
    // without a search or a probe: the forwardings after the first of one run.
    void MapAt(const RouterAt& router, const MappingRequest& request) { ContinueAt(router, request, false); }
    void UnmapAt(const RouterAt& router, const MappingRequest& request) { ContinueAt(router, request, true); }

    // From now on each map whose router grants a finite lease is renewed at half its lease
    // (a failed renewal again, sooner, within the lease) for as long as this object lives.
    // Renewals wait for a command that is running; they append to the log. Each kept
    // mapping is also checked every kKeptCheckMs, at once when its router says it restarted
    // or this PC slept, and follows this PC's new address on the router's network.
    void KeepMappingsAlive(bool bKeep) { m_keeper.SetEnabled(bKeep); }
    // How many mappings are being kept alive.
    std::size_t KeptMappingCount() const { return m_keeper.Count(); }
    // The kept mapping of this port as it now stands (its address may have moved); null when
    // none is kept.
    const GrantedMapping* KeptGrant(unsigned nPort, bool bTcp) const { return m_keeper.Grant(nPort, bTcp); }
    // Each kept mapping's public port and when the keeper renews it next, by the wall clock.
    std::vector<KeptRenewalAt<std::chrono::system_clock>> KeptRenewals() const { return m_keeper.Renewals(); }

    // A line of the front end's own in the command's log, after what the sessions told;
    // StartLog's replaces the log.
    void Log(const CString& text) { Tell(text, false); }
    void StartLog(const CString& text) { Tell(text, true); }

    // Tests shorten the deadline so that they need not wait for it.
    void SetAnswerDeadlineMs(int nMilliseconds) { m_settings.nAnswerDeadlineMs = nMilliseconds; }
    // And the waits before a device request with no reply goes out again.
    void SetRepeatWaits(const RepeatWaits& waits);
    // The command's time is up: a map whose forwarding the router already made ends as a
    // success with the line that says what could not be read. False when there is none.
    bool EndIfMade();
    // The front end waited long enough for a router: the command it started ends, failed,
    // with the line given, as one whose answer is overdue does. Kept work is left alone.
    void EndWithoutRouter(const CString& line);
    // Tests shorten the kept mappings' checks and the watch's tick, and set its clocks.
    void SetKeptCheckMs(int nCheckMs, int nTickMs) { m_keeper.SetIntervals(nCheckMs, nTickMs); }
    CSleepDetector& SleepDetector() { return m_keeper.SleepDetector(); }
    void SetAnnounceWait(CMappingKeeper::AnnounceWait wait) { m_keeper.SetAnnounceWait(std::move(wait)); }

    // Read-only views for the front ends and tests.
    const CString& GetLogText() const { return m_log.Text(); }
    const CString& GetControlUrl() const { return m_upnp.GetControlUrl(); }
    const CommandState& GetCommandState() const { return m_upnp.GetCommandState(); }
    // What the last command, when it was a successful map, was granted; port 0 otherwise.
    const GrantedMapping& GetGrantedMapping() const { return m_command.granted; }
    // What the gateways said to the last command's PCP and NAT-PMP probe.
    const std::vector<GatewayFacts>& GetGatewayFacts() const { return m_probe.GetFacts(); }
    // What the UPnP router that led told the last command.
    const UpnpRouterFacts& GetUpnpFacts() const { return m_upnp.GetRouterFacts(); }
    // Whether the last check read the UPnP router's description and external address.
    bool DidUpnpCheckSucceed() const { return m_command.check.DidUpnpSucceed(); }
    // The IPv6 firewall as a check found it from the PC's public IPv6 address.
    const FirewallFacts& GetFirewallFacts() const { return m_pinhole.GetFacts(); }
    // The last command as it stands, or as it ended: the observer is handed the same.
    CommandOutcome Outcome() const;
    // What the last listing named from the state file: the pinholes, the IPv6 PCP mappings,
    // and at a gateway that led, the mappings made there.
    const MappingState& GetListedRecords() const { return m_command.listedRecords; }
    // The PCP mappings and pinholes the state file remembers.
    MappingState KnownMappings() { return m_ledger.Records(); }

private:
    // What a session told, taken once it is off the stack.
    void OnSessionEvent(const SessionEvent& event);
    void OnRouterFound();
    void OnMappingGranted(const GrantedMapping& granted);
    void OnSessionEnded(bool bSucceeded, const void* pSession);
    void OnGatewayAnswered();
    // What the probe told and was not taken yet goes with it.
    void StopProbe();

    void LeadWhenChosen();
    void LeadWithGateway(const GatewayFacts& facts);
    void OnCheckWaitOver();
    // A check ends once UPnP has had its say and every gateway has answered, or the wait is over.
    void EndCheckWhenSettled();

    // Ends whatever the previous command still had going and starts the new one on UPnP;
    // m_command.request holds what it is for, so that a gateway session can carry it out when it leads.
    void StartCommand(CommandMode nMode);
    // A command at a router already known (a release, the next forwarding at the gateway
    // that led): the previous one ended, the request taken over, no search.
    void StartWithoutSearch(MappingRequest request, CommandMode nMode);
    void ContinueAt(const RouterAt& router, const MappingRequest& request, bool bUnmap);
    // The next forwarding at the gateway that led, which keeps its lead.
    void ContinueOnGateway(const MappingRequest& request, bool bUnmap);
    // The next forwarding at the UPnP router whose description URL is given.
    void ContinueAtRouter(const CString& descriptionUrl, const MappingRequest& request, bool bUnmap);
    void RunOn(CPortMappingSession& session);
    // Hands a remembered UPnP router to the session, to be asked before the search; false
    // when it cannot reach the address the command is for.
    bool AskRememberedFirst(const RememberedRouter& known);
    // The remembered gateway's line opens the command; false as above.
    bool LeadWithRememberedGateway(const RememberedRouter& known);
    const CString& ChosenAddress() const;
    // The address the command is for may be reached through the router at host.
    bool ServesChosenAddress(const CString& host) const;
    // The session a mapping made earlier is renewed or released through.
    CPortMappingSession& SessionFor(const GrantedMapping& granted);
    bool IsCommandRunning() const override { return m_command.nMode != CommandMode::None; }
    void RunKept(const KeptWork& work) override;
    void LogKept(const CString& line) override { Log(line); }
    void EndCommand(bool bSucceeded);
    void AbandonCommand();
    // A session stopped, and what it told that was not taken yet with it.
    template <class Session>
    void Abandon(Session& session)
    {
        session.Abandon();
        m_events.Discard(&session);
    }
    void AbandonSessions();
    void LogPinholes();
    void LogStillOpen();
    // A UPnP router answered the session that runs: the search's or the firewall's.
    bool UpnpHeard() const;
    // An IPv6 unmap of a mapping this PC made over PCP; false when none is known.
    bool UnmapKnownPcpV6(const CString& address);
    void OnAnswerOverdue();
    void Tell(const CString& text, bool bReplace);
    void WriteLog(const CString& text, bool bReplace);
    void OnLedgerNotice(const CString& line);
    void TellPendingNotices();

    // What the running command is for and what it found so far; reset as each one starts.
    struct CommandRun {
        CommandMode nMode = CommandMode::None;
        // Ipv6: the firewall's session searches, not the UPnP one.
        AddressFamily nFamily = AddressFamily::Ipv4;
        MappingRequest request;
        GrantedMapping granted;
        // Tells a command that began within another's start from that one.
        unsigned nStarted = 0;
        MappingProtocol nLeadProtocol = MappingProtocol::Upnp;
        CSocketAddress leadGateway;
        MappingState listedRecords;
        CCheckProgress check;
    };
    // What the front end set for the commands that follow.
    struct Settings {
        RouterReach reach;
        CString strUnmapCommand;
        int nAnswerDeadlineMs = kAnswerDeadlineMs;
    };

    CLogPane m_log;
    Settings m_settings;
    CommandRun m_command;
    COneShotTimer m_answerDeadline{[this] { OnAnswerOverdue(); }};
    CMappingLedger m_ledger;
    CNetworkRecall m_recall;
    CMappingKeeper m_keeper{*this};
    CSessionEvents m_events{[this](const SessionEvent& event) { OnSessionEvent(event); }};
    CUpnpSession m_upnp{m_events};
    CGatewayPortSession m_gateway{m_events, m_ledger};
    CPinholeSession m_pinhole{m_events, m_ledger};
    CGatewayProbe m_probe{m_events};
    CLeadChoice m_leadChoice{[this] { LeadWhenChosen(); }};
    // How long a gateway that may lead at once waits for its NAT-PMP answer: the probe's
    // first NAT-PMP repeat.
    static constexpr int kNatPmpHoldMs = 250;
    COneShotTimer m_natPmpHold{[this] { LeadWhenChosen(); }};
    COneShotTimer m_checkWait{[this] { OnCheckWaitOver(); }};
};
