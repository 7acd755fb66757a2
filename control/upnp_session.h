// CUpnpSession carries a command out over UPnP IGD: the search for the router on every
// network and its description; then it is the shell of the chain (CUpnpChain) of
// port-mapping requests, feeding it the device connection's events and performing what
// it returns.
#pragma once

#include "control/command_facts.h"
#include "control/command_log.h"
#include "control/command_state.h"
#include "control/device_exchange.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "control/reply_judgement.h"
#include "control/router_search.h"
#include "control/upnp_chain.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"

#include <optional>
#include <vector>

class CUpnpSession : public CPortMappingSession,
                     private CCommandLog,
                     private CRouterSearchListener,
                     private CExchangeListener {
public:
    explicit CUpnpSession(CSessionEvents& events);
    ~CUpnpSession() override;

    // A search answer from another network than the chosen address's leads on only when
    // no answer from that network has come this long after it.
    static constexpr int kOtherNetworkWaitMs = 300;
    // A router known from before describes itself within this long of the search's first
    // answer, or that answer leads: a router that is there answers far sooner.
    static constexpr int kRememberedWaitMs = 300;
    // "Other Routers Also Answered:" names at most this many.
    static constexpr std::size_t kMaxOtherRoutersNamed = 4;

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    // The next command that searches asks this router (its description URL as an answer
    // names it) at once, beside the search, and goes on with it once its description
    // names the device udn; otherwise the search's answer leads as it would have.
    void AskFirst(const CString& url, const CString& udn);
    // The next command that searches opens its log with this line instead of the search's.
    void OpenWith(const CString& line) { m_strOpeningLine = line; }
    // The networks the next command starts from, read by the caller a moment before.
    void UseNetworks(const SearchNetworks& networks) { m_givenNetworks = networks; }
    // The networks the command runs on, as it read or was given them.
    const SearchNetworks& GetNetworks() const { return m_networks; }
    void Map(const MappingRequest& request) override;
    void Unmap(unsigned nPort, bool bTcp) override;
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
    bool HasHeardRouter() const
    {
        return m_lead.bLedOn || !m_lead.strWaitingUrl.IsEmpty() || !m_remembered.strHeldUrl.IsEmpty();
    }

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
    // The router known from before: its description confirms it, or the search goes on without it.
    void AskRemembered();
    // Whether the description names the device remembered; false while it cannot tell yet.
    bool ConfirmRemembered(const CDeviceDescription& description, bool bDeviceClosed);
    void FallBackToSearch(const char* pszLine);
    void OnRememberedSilent();
    void StopAskingRemembered();
    void OnOtherNetworkWaitOver();
    void LeadOn(const CString& url, const CString& sender);
    void NoteOtherRouter(const CString& url);
    void EndSearch();
    // The lines that follow the model line: other routers heard, the chosen address's network.
    void LogReach();
    // The network of the chosen address when it is one of this PC's, else nullptr.
    const LocalNetwork* ChosenNetwork() const;
    CString AddressOnNetworkOf(const CString& routerHost) const;
    void ChooseAddressFor(const CString& routerHost);
    // The networks given for this command, or read now.
    void TakeNetworks();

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

    CSessionReport m_report;
    UpnpRouterFacts m_facts;
    CUpnpChain m_chain;
    CommandState m_command;
    RouterReach m_reach;
    SearchNetworks m_networks;
    std::optional<SearchNetworks> m_givenNetworks;
    // The address the command is for; empty until known when none was given.
    CString m_strChosenAddress;
    bool m_bAddressGiven = false;
    CString m_strRouterHost;
    CRouterSearch m_search{*this, *this};
    COneShotTimer m_otherNetworkTimer{[this] { OnOtherNetworkWaitOver(); }};
    // Which answer leads: one waiting for the chosen network's router, and after one has
    // led on, the search goes on listening in silence until the model line, so that the
    // user learns of every router that answered.
    struct SearchLead {
        CString strWaitingUrl;
        CString strWaitingSender;
        bool bLedOn = false;
        CString strLeadUrl;
        std::vector<CString> otherRouters;
    };
    SearchLead m_lead;
    // Set for the next command only.
    CString m_strOpeningLine;
    // The router known from before, set for the next command only; while its description
    // is awaited the search's first answer waits for it, at most kRememberedWaitMs.
    struct RememberedAsk {
        CString strUrl;
        CString strUdn;
        bool bAsking = false;
        CString strHeldUrl;
        CString strHeldSender;
    };
    RememberedAsk m_remembered;
    COneShotTimer m_rememberedTimer{[this] { OnRememberedSilent(); }};
    CDeviceExchange m_exchange{m_report, *this, *this, m_command};
};
