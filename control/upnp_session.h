// CUpnpSession carries a command out over UPnP IGD: the shell of two flows, the search's
// lead (CSearchLead: which answer leads, the router remembered, the address chosen) and
// the chain (CUpnpChain) of port-mapping requests. It owns the search, the timers and the
// device connection, feeds each flow their events and performs what it returns.
#pragma once

#include "control/command_facts.h"
#include "control/command_log.h"
#include "control/command_state.h"
#include "control/device_exchange.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "control/reply_judgement.h"
#include "control/router_search.h"
#include "control/router_status_read.h"
#include "control/search_lead.h"
#include "control/upnp_chain.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CUpnpSession : public CPortMappingSession,
                     private CCommandLog,
                     private CRouterSearchListener,
                     private CExchangeListener {
public:
    explicit CUpnpSession(CSessionEvents& events);
    ~CUpnpSession() override;

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    // The next command that searches asks this router (its description URL as an answer
    // names it) at once, beside the search, and goes on with it once its description
    // names the device udn; otherwise the search's answer leads as it would have.
    void AskFirst(const CString& url, const CString& udn)
    {
        m_strRememberedUrl = url;
        m_strRememberedUdn = udn;
    }
    // The next command that searches opens its log with this line instead of the search's.
    void OpenWith(const CString& line) { m_strOpeningLine = line; }
    // The networks the next command starts from, read by the caller a moment before.
    void UseNetworks(const SearchNetworks& networks) { m_givenNetworks = networks; }
    // The networks the command runs on, as it read or was given them.
    const SearchNetworks& GetNetworks() const { return m_networks; }
    void Map(const MappingRequest& request) override;
    void Unmap(const MappingRequest& request) override;
    void List() override;
    // Finds the router, reads its description and external address, and maps nothing.
    void Check();
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    // Looks a kept mapping up and maps it again only when the router lost it, or holds it
    // for replacedAddress (this PC's former address; that one is removed first). Quiet, and
    // granting nothing, while the mapping is in place.
    void Verify(const MappingRequest& request, const GrantedMapping& granted, const CString& replacedAddress);
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;
    // Once the router accepted the add, a read that follows and fails or goes unanswered
    // ends the map as a success with the line that says what was not read; false when no
    // such read is in flight.
    bool EndIfMade();
    void SetRepeatWaits(const RepeatWaits& waits) { m_exchange.SetRepeatWaits(waits); }

    // A router answered the search and leads, or will once the wait for the chosen
    // network's router (or for the one known from before) is over.
    bool HasHeardRouter() const { return m_lead.HasHeardRouter(); }

    const CString& GetControlUrl() const { return m_exchange.GetControlUrl(); }
    const CommandState& GetCommandState() const { return m_command; }
    const UpnpRouterFacts& GetRouterFacts() const { return m_facts; }
    // The PC's address the last command was for; empty when none was found.
    const CString& GetChosenAddress() const { return m_strChosenAddress; }

private:
    void Log(const CString& text) override { m_report.Log(text); }
    void StartLog(const CString& text) override { m_report.StartLog(text); }

    void StartCommand();
    void StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted);
    // The search and the device connection closed; the chain left as it stands.
    void CloseAll();
    // Ends a command the chain had no part in ending: the search or the description failed.
    void EndCommand(bool bSucceeded);

    void OnRouterAnswer(const CString& url, const CString& sender, bool bOverIpv6) override;
    // Carries out what the search's lead returned, in order; an ask is answered at once.
    void Perform(const LeadActions& actions);
    // The search ended and its waits with it; the lead left as it stands.
    void EndSearch();
    // Each router is asked in silence how its connection stands; what a read that fails
    // at once tells goes to the lead once all are under way.
    void ReadStatuses(const std::vector<CString>& urls);
    // The reads under way send nothing more; each object is kept until no handler of its
    // can be on the stack.
    void DropStatusReads();
    // This PC's networks read for the command. A router given by hand needs no route to the
    // search's group nor the gateways.
    void ReadNetworks();

    bool OnDescription(const CDeviceDescription& description, bool bDeviceClosed) override;
    void OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed);
    void OnVerdict(ReplyVerdict verdict, const CSoapReply& reply) override;
    void OnExchangeClosed() override;
    void OnExchangeFailed(bool bConnectionFailed) override;
    void ResendAsMPost() override;

    // Carries out what the chain returned, in order. A send may fail at once and end the
    // command from within; what follows it is carried out all the same.
    void Perform(const ChainActions& actions);
    void SendStep(ChainStep nStep, bool bMPost);
    void PointToIpv6();
    void OnChainEnded(const ChainAction& end);
    // A map whose add failed at a router that said its connection is down goes on at the
    // next router that answered; false when it ends here.
    bool HandOver(const ChainAction& end);

    CSessionReport m_report;
    UpnpRouterFacts m_facts;
    CUpnpChain m_chain;
    CSearchLead m_lead;
    CommandState m_command;
    RouterReach m_reach;
    SearchNetworks m_networks;
    std::optional<SearchNetworks> m_givenNetworks;
    // The address the command is for; empty until known when none was given.
    CString m_strChosenAddress;
    CRouterSearch m_search{*this, *this};
    COneShotTimer m_otherNetworkTimer{[this] { Perform(m_lead.OnOtherNetworkWaitOver()); }};
    COneShotTimer m_rememberedTimer{[this] { Perform(m_lead.OnRememberedWaitOver()); }};
    COneShotTimer m_choiceTimer{[this] { Perform(m_lead.OnChoiceWaitOver()); }};
    // Where requests to the device leave from, for the status reads too.
    CString m_strSource;
    std::vector<std::unique_ptr<CRouterStatusRead>> m_statusReads;
    std::vector<std::unique_ptr<CRouterStatusRead>> m_retiredReads;
    bool m_bStartingReads = false;
    std::vector<std::pair<CString, RouterStatus>> m_earlyStatuses;
    // The step whose request went out last.
    ChainStep m_nSentStep = ChainStep::Idle;
    // Set for the next command that searches only.
    CString m_strOpeningLine;
    CString m_strRememberedUrl;
    CString m_strRememberedUdn;
    CDeviceExchange m_exchange{m_report, *this, *this, m_command};
};
