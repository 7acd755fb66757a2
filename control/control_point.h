// CControlPoint runs every command: it keeps the log, tells the observer, holds the
// exchange deadline and the command's end, and drives the protocol session below it.
#pragma once

#include "control/command_observer.h"
#include "control/command_state.h"
#include "control/gateway_port_session.h"
#include "control/gateway_probe.h"
#include "control/port_mapping_session.h"
#include "control/upnp_session.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "platform/window.h"

class CControlPoint : private CSessionHost, private CGatewayProbeListener {
public:
    // How long one exchange with the device may take from its request to its verdict.
    static constexpr int kAnswerDeadlineMs = 30000;
    // A UPnP router that answers the search within this long leads on as it always did;
    // after it, whichever protocol answered first leads.
    static constexpr int kUpnpFirstMs = 1000;

    CControlPoint();
    ~CControlPoint();
    CControlPoint(const CControlPoint&) = delete;
    CControlPoint& operator=(const CControlPoint&) = delete;

    void SetLogWindow(HWND hWnd);
    void SetObserver(CCommandObserver* pObserver) { m_pObserver = pObserver; }

    // Where the commands that follow look for the router, and which address they are for.
    void SetReach(const RouterReach& reach);
    void MapPort(const MappingRequest& request);
    void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    void UnmapPort(unsigned nPort, bool bTcp);
    void ListMappings();

    void Log(const CString& text, bool bReplace) override;

    // Tests shorten the deadline so that they need not wait for it.
    void SetAnswerDeadlineMs(int nMilliseconds) { m_nAnswerDeadlineMs = nMilliseconds; }

    // Read-only views for the front ends and tests.
    const CString& GetLogText() const { return m_strLog; }
    const CString& GetControlUrl() const { return m_upnp.GetControlUrl(); }
    const CommandState& GetCommandState() const { return m_upnp.GetCommandState(); }
    // What the last command, when it was a successful map, was granted; port 0 otherwise.
    const GrantedMapping& GetGrantedMapping() const { return m_granted; }
    // What the gateways said to the last command's PCP and NAT-PMP probe.
    const std::vector<GatewayFacts>& GetGatewayFacts() const { return m_probe.GetFacts(); }

private:
    void OnRouterFound() override;
    void OnRequestSent() override;
    void OnMappingGranted(const GrantedMapping& granted) override;
    void OnSessionEnded(bool bSucceeded) override;
    void OnGatewayAnswered(const GatewayFacts& facts) override;

    // The command as asked, so that the gateway session can carry it out when it leads.
    enum class CommandKind { Map, Unmap, List };
    void StartCommand(CommandKind nKind);
    void RunOn(CPortMappingSession& session);
    void OnUpnpFirstOver();
    void LeadWithGateway(const GatewayFacts& facts);

    void EndCommand(bool bSucceeded);
    void AbandonCommand();
    void OnAnswerOverdue();

    CString m_strLog;
    HWND m_hLogWnd = nullptr;
    CCommandObserver* m_pObserver = nullptr;
    GrantedMapping m_granted;
    int m_nAnswerDeadlineMs = kAnswerDeadlineMs;
    COneShotTimer m_answerDeadline{[this] { OnAnswerOverdue(); }};
    CUpnpSession m_upnp{*this};
    CGatewayPortSession m_gateway{*this};
    CGatewayProbe m_probe{*this};
    COneShotTimer m_upnpFirst{[this] { OnUpnpFirstOver(); }};
    RouterReach m_reach;
    CommandKind m_nCommand = CommandKind::List;
    MappingRequest m_request;
};
