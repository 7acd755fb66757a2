// CSearchLead: which router a UPnP command goes on with, as one flow without a socket, a
// timer or a read of the system. The command's start (the address it is for, the router
// given by hand or remembered from before), this PC's networks as read, each search answer
// with its sender, the end of each wait, the remembered router's description and the model
// line go in; the actions that follow come out in the order the session performs them.
// What the flow needs of the session (the networks read, a description asked for) it asks
// with an action of its own, the last of its batch, which the session answers at once with
// OnNetworks or OnDescriptionAsked.
#pragma once

#include "control/router_standing.h"
#include "platform/network_interfaces.h"
#include "platform/string.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What a command starts from.
struct LeadStart {
    // The address the command is for; empty when none was given.
    CString strChosenAddress;
    // The description URL given by hand ("http://host:port/path"); empty: the command searches.
    CString strGivenRouterUrl;
    // The router found on this network before, its description URL as an answer names it
    // and its device's UDN; empty when none is remembered.
    CString strRememberedUrl;
    CString strRememberedUdn;
    // The search's opening line in place of its own; empty for its own.
    CString strOpeningLine;
    // This PC's networks when read before the command; otherwise the flow asks for them.
    std::optional<std::vector<LocalNetwork>> networks;
    // The next hops of the default routes (network order), read with the networks.
    std::vector<std::uint32_t> gateways;
};

// Which description a request was for.
enum class LeadAsk {
    None,
    Given,      // the router given by hand
    Remembered, // the router found on this network before, beside the search
    Lead,       // the answer that leads
};

struct LeadAction {
    enum class Kind {
        ReadNetworks,   // read this PC's networks and answer with OnNetworks
        SendFrom,       // requests to the device leave from strText (empty: the system's choice)
        // The command is for strText, this PC's address on the router's network; when
        // bFirstOffered, this PC has none there and it is for the first address the
        // address box offers.
        ChooseAddress,
        StartLog,       // strText, the first line of the command's log
        // The description at strText (as an answer names it; the given URL whole for
        // nAsk Given): answered with OnDescriptionAsked.
        AskDescription,
        // The search goes out, opening the log with strText (empty: its own line); with
        // bFlag the line is said already. It may fail and end the command.
        StartSearch,
        Log,            // strText
        // strText leads: the search asks no more but still listens, and the router is found.
        Led,
        // The remembered router named its UDN: it leads as Led, and the description in
        // hand goes on as any router's.
        Confirmed,
        StartOtherNetworkWait, // nMs
        StopOtherNetworkWait,
        StartRememberedWait,   // nMs
        StopRememberedWait,
        // The remembered router's request is given up: the connection closed, no answer due.
        DropRemembered,
        // No answer came from the default gateway yet: more answers are awaited nMs, or
        // the routers' own words are, until OnChoiceWaitOver.
        StartChoiceWait,
        StopChoiceWait,
        // Each of routers (URLs as the answers name them) is asked in silence how its
        // internet connection stands, answered with OnStatus; the last of its batch.
        ReadStatuses,
        DropStatusReads, // the reads still under way are given up
        OtherRouters,   // routers: the other routers that answered, for the command's facts
        EndSearch,      // the search's sockets close
        Fail,           // the command ends without success
    };
    Kind nKind = Kind::Log;
    CString strText;
    LeadAsk nAsk = LeadAsk::None;
    bool bFlag = false;
    bool bFirstOffered = false;
    int nMs = 0;
    std::vector<CString> routers;
};

using LeadActions = std::vector<LeadAction>;

class CSearchLead {
public:
    // A search answer from another network than the chosen address's leads on only when
    // no answer from that network has come this long after it.
    static constexpr int kOtherNetworkWaitMs = 300;
    // A router known from before describes itself within this long of the search's first
    // answer, or that answer leads: a router that is there answers far sooner.
    static constexpr int kRememberedWaitMs = 300;
    // "Other Routers Also Answered:" names at most this many.
    static constexpr std::size_t kMaxOtherRoutersNamed = 4;
    // An answer that is not the default gateway's waits this long for the gateway's:
    // the router that is this PC's way out answers within it, where it is there at all.
    static constexpr int kGatewayWaitMs = 100;
    // Routers asked how their connection stands answer within this long, or count as
    // having told nothing.
    static constexpr int kStatusWaitMs = 2000;

    enum class State {
        Idle,      // no command, or its search ended with the model line
        Starting,  // the networks or the remembered router's request before the search goes out
        Searching, // the search is out and no answer leads yet
        Led,       // a router leads; the search listens in silence until the model line
        AtRouter,  // no search: the router was given by hand or granted the mapping
    };

    // A command that searches, or reads the description given by hand.
    LeadActions Start(const LeadStart& start);
    // A renewal or removal at the router that granted the mapping, at routerHost.
    LeadActions AtRouter(const CString& chosenAddress, const CString& routerHost,
                         const std::vector<LocalNetwork>& networks);
    LeadActions OnNetworks(const std::vector<LocalNetwork>& networks,
                           const std::vector<std::uint32_t>& gateways = {});
    // bRequested: the request went out; false when its URL was not whole (its line logged).
    LeadActions OnDescriptionAsked(bool bRequested);
    // An answer whose URL (without "http://") names its sender.
    LeadActions OnAnswer(const CString& url, const CString& sender);
    LeadActions OnOtherNetworkWaitOver();
    LeadActions OnChoiceWaitOver();
    // What the router at url (one of ReadStatuses') told of its connection; all it could.
    LeadActions OnStatus(const CString& url, const RouterStatus& status);
    // The map's add failed at the router that leads: when its own word was that its
    // connection is down, the next router ranked leads instead (Led, and its description
    // asked); nothing when the command fails there.
    LeadActions OnAddFailed();
    LeadActions OnRememberedWaitOver();
    // The remembered router's description so far: its UDN (empty when none yet), and
    // whether it is whole (complete, or the device closed).
    LeadActions OnRememberedDescription(const CString& udn, bool bWhole);
    // The remembered router's connection failed.
    LeadActions OnRememberedFailed();
    // The model line is said: the lines of the routers that answered and of the chosen
    // address's network follow, and the search ends.
    LeadActions OnModelLine();
    // The command ended or was abandoned: nothing waits.
    void Stop();

    State GetState() const { return m_nState; }
    // The remembered router's description is awaited.
    bool IsAskingRemembered() const { return m_bAskingRemembered; }
    // A router answered and leads, or will once the wait for the chosen network's router
    // (or for the one known from before) is over.
    bool HasHeardRouter() const
    {
        return m_nState == State::Led || !m_strWaitingUrl.IsEmpty() || !m_strHeldUrl.IsEmpty() ||
               !m_candidates.empty();
    }

private:
    // Why the router that leads was chosen, said when others answered.
    enum class Reason { None, Gateway, Public, Connected, Any };
    // A router heard on the chosen network while the default gateway's answer is awaited.
    struct Candidate {
        CString strUrl;
        CString strSender;
        bool bRead = false;
        RouterStanding nStanding = RouterStanding::Unknown;
    };
    enum class Choice { None, Waiting, Reading };

    static const char* ReasonLine(Reason nReason);
    static Reason ReasonOf(RouterStanding nStanding);
    void GoOn(LeadActions& actions);
    void SearchAfterRemembered(LeadActions& actions);
    void Answer(LeadActions& actions, const CString& url, const CString& sender);
    void LeadOn(LeadActions& actions, const CString& url, const CString& sender, Reason nReason = Reason::None);
    // The default gateways an answer may come from: on the chosen address's network when
    // it is this PC's, else any.
    bool AwaitsGateway() const;
    bool IsGateway(const CString& sender) const;
    void OfferCandidate(LeadActions& actions, const CString& url, const CString& sender);
    void ChooseAmongCandidates(LeadActions& actions);
    // The wait and the reads end; the candidates were named as other routers when heard.
    void EndChoice(LeadActions& actions);
    void FallBackToSearch(LeadActions& actions, const char* pszLine);
    void StopAskingRemembered(LeadActions& actions);
    void NoteOtherRouter(const CString& url);
    void ChooseAddressFor(LeadActions& actions, const CString& routerHost) const;
    // The network of the chosen address when it is one of this PC's, else nullptr.
    const LocalNetwork* ChosenNetwork() const;
    void Ask(LeadActions& actions, LeadAsk nAsk, const CString& url);

    State m_nState = State::Idle;
    CString m_strChosenAddress;
    bool m_bAddressGiven = false;
    CString m_strGivenRouterUrl;
    CString m_strRouterHost;
    std::vector<LocalNetwork> m_networks;
    bool m_bNetworksKnown = false;
    CString m_strOpeningLine;
    // The description request awaiting its OnDescriptionAsked.
    LeadAsk m_nAsking = LeadAsk::None;
    // The remembered router: asked (its request out before the search), and still awaited.
    CString m_strRememberedUrl;
    CString m_strRememberedUdn;
    bool m_bRememberedAsked = false;
    bool m_bAskingRemembered = false;
    // While it is awaited, the search's first answer waits for it.
    CString m_strHeldUrl;
    CString m_strHeldSender;
    // The answer from another network waiting for one from the chosen network's.
    CString m_strWaitingUrl;
    CString m_strWaitingSender;
    CString m_strLeadUrl;
    // One more than is named shows that there were more.
    std::vector<CString> m_otherRouters;
    std::vector<std::uint32_t> m_gateways;
    Choice m_nChoice = Choice::None;
    std::vector<Candidate> m_candidates;
    // Why the lead leads; its standing as it told it, and the routers ranked below it, to
    // which a map whose add fails at a router with its connection down goes on.
    Reason m_nReason = Reason::None;
    RouterStanding m_nLeadStanding = RouterStanding::Unknown;
    std::vector<Candidate> m_ranked;
};
