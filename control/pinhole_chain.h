// CPinholeChain: the IPv6 firewall's requests for one command once its router is known, as
// one flow without a socket, a timer, a clock or a file. Each event (the description
// judged, a verdict on a reply with what the reply said, the device closing, the exchange
// failing, a request gone out) goes in, and the actions that follow come out in the order
// the session performs them: aim at this router, send this request, log this line,
// remember or forget this pinhole, this mapping granted, what the check read, the end.
#pragma once

#include "control/command_state.h"
#include "control/mapping_store.h"
#include "control/port_mapping_session.h"
#include "control/reply_judgement.h"
#include "platform/string.h"
#include "protocol/soap.h"
#include "protocol/upnp_errors.h"

#include <optional>
#include <string>
#include <vector>

// Where a pinhole command stands: the search is the session's, the rest the flow's.
enum class PinholeStep {
    Idle,           // no command, or it ended
    Search,         // the session looks for the router
    Describe,       // the router's description is awaited
    FirewallStatus, // a map's or a check's first request
    AddPinhole,     // a map's pinhole, or a renewal's of one the router lost
    UpdatePinhole,  // a renewal
    DeletePinhole,  // an unmap or a release
};

// What the request of a step is on the wire; NoRequest for the steps without one.
RequestKind RequestKindOf(PinholeStep nStep);

// What the session's reading of the description came to.
struct PinholeDescription {
    enum class Outcome {
        NoFirewall, // no firewall block: strLine says so, or the status the description drew
        Elsewhere,  // its control URL points to another host, which its line said
        Found,      // target is where every request goes from here on
    };
    Outcome nOutcome = Outcome::NoFirewall;
    CString strLine;
    SoapTarget target;
};

// What the session reads of a reply for the flow: the values the steps report, as the
// device sent them; and for a refusal the router's error (its description made safe to
// show) and the status line of a reply that is no 200 and carries no fault.
struct PinholeReply {
    std::optional<std::string> firewallEnabled;
    std::optional<std::string> inboundAllowed;
    std::optional<std::string> uniqueId;
    UpnpError error;
    CString strStatusLine;
};

struct PinholeAction {
    enum class Kind {
        Log,          // strText appended to the log
        StartLog,     // strText opens a new log
        AimAt,        // target: the router the requests go to, without a search
        Send,         // strText, the request of nStep, in the M-POST form when bMPost
        ServiceFound, // the description names the firewall
        StatusRead,   // a check read the firewall's status: bEnabled, bInboundAllowed
        Remember,     // record kept in the ledger for nLeaseSeconds
        Forget,       // the ledger's record of record.strRouter, nPort and bTcp goes
        Granted,      // granted is what the router keeps now
        End,          // bSucceeded; nothing of the command follows
    };
    Kind nKind = Kind::Log;
    CString strText;
    PinholeStep nStep = PinholeStep::Idle;
    bool bMPost = false;
    SoapTarget target;
    PinholeRecord record;
    unsigned nLeaseSeconds = 0;
    GrantedMapping granted;
    bool bEnabled = false;
    bool bInboundAllowed = false;
    bool bSucceeded = false;
};

using PinholeActions = std::vector<PinholeAction>;

class CPinholeChain {
public:
    // The longest lease the firewall grants; a "permanent" map asks for it.
    static constexpr unsigned kLongestLeaseSeconds = 86400;

    // The lease a map asks the firewall for: 0 ("permanent") and more than it grants
    // become the longest it grants.
    static unsigned LeaseAsked(unsigned nLeaseSeconds);

    // The commands that find their router first: request.strAddress is the address the
    // pinhole is for. Each waits for Describe.
    void Map(const MappingRequest& request);
    // In silence: no line of the check comes out while it runs.
    void Check(const CString& address);
    // IGD has no look-up of a pinhole by port: only one this PC opened and the ledger kept
    // (known) can be closed, at the router that opened it.
    PinholeActions Unmap(const MappingRequest& request, const std::vector<PinholeRecord>& known);
    // The commands that go to the router that granted the pinhole, without a search.
    PinholeActions Renew(const MappingRequest& request, const GrantedMapping& granted);
    PinholeActions Release(const MappingRequest& request, const GrantedMapping& granted);
    // Nothing in flight any more, in silence.
    void Stop();

    // A router leads: the session asks for its description.
    void Describe();
    PinholeActions OnDescription(const PinholeDescription& description);
    // The request of the last Send went out, or failed at once and ended the command
    // within the send: the lines that follow a request going out.
    PinholeActions OnRequestSent();
    PinholeActions OnVerdict(ReplyVerdict verdict, const PinholeReply& reply);
    PinholeActions OnResendAsMPost();
    // closedLine: the reply's status line, or "Device Closed Port.".
    PinholeActions OnClosed(const CString& closedLine);
    // The exchange failed: bConnectionFailed, else the reply was malformed.
    PinholeActions OnFailed(bool bConnectionFailed);

    PinholeStep Step() const { return m_nStep; }
    CommandMode Mode() const { return m_nMode; }
    bool IsChecking() const { return m_nMode == CommandMode::Check; }

private:
    void Start(CommandMode nMode, const MappingRequest& request, PinholeStep nStep);
    PinholeActions StartAtRouter(CommandMode nMode, const MappingRequest& request, const GrantedMapping& granted);
    bool IsRemoval() const { return m_nMode == CommandMode::Unmap || m_nMode == CommandMode::Release; }
    // Every line goes through here: a check says none.
    void Log(PinholeActions& actions, const CString& text) const;
    void Send(PinholeActions& actions, PinholeStep nStep, bool bMPost);
    void End(PinholeActions& actions, bool bSucceeded);
    void AimAt(PinholeActions& actions, const SoapTarget& target);
    void Remember(PinholeActions& actions, unsigned nLeaseSeconds) const;
    void Forget(PinholeActions& actions) const;
    // The router's control URL as the ledger names it.
    CString ControlUrlText() const;

    void OnFirewallStatus(PinholeActions& actions, const PinholeReply& reply);
    void OnPinholeAdded(PinholeActions& actions, const PinholeReply& reply);
    void OnPinholeUpdated(PinholeActions& actions);
    void OnPinholeDeleted(PinholeActions& actions);
    void OnRefused(PinholeActions& actions, const PinholeReply& reply);

    CommandMode m_nMode = CommandMode::None;
    PinholeStep m_nStep = PinholeStep::Idle;
    MappingRequest m_request;
    GrantedMapping m_granted;
    SoapTarget m_target;
    CString m_strPinholeId;
    // The last request handed out, as OnRequestSent reads it: the command may have ended
    // within its send.
    PinholeStep m_nSentStep = PinholeStep::Idle;
    bool m_bSentMPost = false;
};
