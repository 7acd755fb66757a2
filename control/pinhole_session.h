// CPinholeSession opens, renews and closes a pinhole in an IGD v2 router's IPv6 firewall
// (WANIPv6FirewallControl:1) for one of this PC's IPv6 addresses: the way in where the
// IPv4 address is shared (CGNAT) and no port can be forwarded. It searches for the router
// itself; from the description on, CPinholeChain decides each step, and the session hands
// it the exchange's events and performs what it returns.
#pragma once

#include "control/command_facts.h"
#include "control/command_log.h"
#include "control/command_state.h"
#include "control/device_exchange.h"
#include "control/pinhole_chain.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "control/reply_judgement.h"
#include "control/router_search.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"

class CMappingLedger;
class CSoapReply;

class CPinholeSession : public CPortMappingSession,
                        private CCommandLog,
                        private CRouterSearchListener,
                        private CExchangeListener {
public:
    // The longest lease the firewall grants; a "permanent" map asks for it.
    static constexpr unsigned kLongestLeaseSeconds = CPinholeChain::kLongestLeaseSeconds;

    CPinholeSession(CSessionEvents& events, CMappingLedger& ledger);
    ~CPinholeSession() override;

    // The lease a map asks the firewall for: 0 ("permanent") and more than it grants
    // become the longest it grants.
    static unsigned LeaseAsked(unsigned nLeaseSeconds) { return CPinholeChain::LeaseAsked(nLeaseSeconds); }

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    void Map(const MappingRequest& request) override;
    // Reads the firewall's status from the public IPv6 address, in silence: the check's
    // log is the UPnP session's. Its end reaches the host like a command's; an empty
    // address only clears what an earlier check found.
    void Check(const CString& address);
    void Unmap(const MappingRequest& unmapped) override;
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    // The firewall lists no pinholes; the listing of the IPv4 mappings names those this
    // PC opened.
    void List() override;
    void Abandon() override;
    void SetRepeatWaits(const RepeatWaits& waits) { m_exchange.SetRepeatWaits(waits); }

    const FirewallFacts& GetFacts() const { return m_facts; }
    bool IsChecking() const { return m_chain.IsChecking(); }
    // A router answered a search, or was given: the IPv6 PCP probe no longer leads.
    bool HasHeardRouter() const { return m_bLedOn || !m_strIpv4Url.IsEmpty(); }

private:
    // The search's and the exchange's lines; the chain's own lines come in its actions.
    void Log(const CString& text) override
    {
        if (!IsChecking())
            m_report.Log(text);
    }
    void StartLog(const CString& text) override
    {
        if (!IsChecking())
            m_report.StartLog(text);
    }

    // The address the command is for; bOwn: it is this PC's, and requests go out from it.
    void ForAddress(const CString& address, bool bOwn);
    void EndCommand(bool bSucceeded);
    // In order; a Send is the last of its list, and what follows its going out comes from
    // the chain once it went (or failed at once, which ended the command within the send).
    void Perform(const PinholeActions& actions);

    void StartSearch();
    void OnRouterAnswer(const CString& url, const CString& sender, bool bOverIpv6) override;
    // A router that answered the IPv4 search alone is asked at this PC's IPv6 default gateway.
    void OnIpv4AnswerHeld();
    void EndSearch();

    bool OnDescription(const CDeviceDescription& description, bool bDeviceClosed) override;
    void OnVerdict(ReplyVerdict verdict, const CSoapReply& reply) override;
    void ResendAsMPost() override;
    void OnExchangeClosed() override;
    void OnExchangeFailed(bool bConnectionFailed) override;
    PinholeReply ReadReply(ReplyVerdict verdict, const CSoapReply& reply);

    CSessionReport m_report;
    CMappingLedger& m_ledger;
    RouterReach m_reach;
    FirewallFacts m_facts;
    // The exchange's: the request in flight and its form. The command's mode is the chain's.
    CommandState m_command;
    CString m_strAddress;
    bool m_bOwnAddress = false;
    CRouterSearch m_search{*this, *this};
    bool m_bLedOn = false;
    // The URL an IPv4 answer named, held a while for an answer over IPv6.
    CString m_strIpv4Url;
    COneShotTimer m_ipv4AnswerTimer{[this] { OnIpv4AnswerHeld(); }};
    // The interface the search left on; 0 when the system chose.
    unsigned m_nSearchInterface = 0;
    CDeviceExchange m_exchange{m_report, *this, *this, m_command};
    CPinholeChain m_chain;
};
