#include "control/search_lead.h"

#include "control/log_texts.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"

#include <algorithm>
#include <cstdint>

namespace {
LeadAction Action(LeadAction::Kind nKind, const CString& text = CString())
{
    LeadAction action;
    action.nKind = nKind;
    action.strText = text;
    return action;
}

CString RememberedLine(const CString& url)
{
    return LogText::kRememberedRouter + ShownDeviceText(url);
}

LeadAction Wait(LeadAction::Kind nKind, int nMs)
{
    LeadAction action = Action(nKind);
    action.nMs = nMs;
    return action;
}
} // namespace

LeadActions CSearchLead::Start(const LeadStart& start)
{
    Stop();
    m_strChosenAddress = start.strChosenAddress;
    m_bAddressGiven = !m_strChosenAddress.IsEmpty();
    m_strGivenRouterUrl = start.strGivenRouterUrl;
    const bool bSearching = m_strGivenRouterUrl.IsEmpty();
    m_strRememberedUrl = bSearching ? start.strRememberedUrl : CString();
    m_strRememberedUdn = bSearching ? start.strRememberedUdn : CString();
    m_strOpeningLine = start.strOpeningLine;
    m_strRouterHost.Empty();
    m_bNetworksKnown = start.networks.has_value();
    m_networks = m_bNetworksKnown ? *start.networks : std::vector<LocalNetwork>();
    m_gateways = start.gateways;
    m_nState = State::Starting;
    LeadActions actions;
    // A remembered router's request needs nothing of the networks when no address is
    // given, and leaves before they are read: the router works on it meanwhile.
    const bool bNetworksAfter = !m_strRememberedUrl.IsEmpty() && !m_bAddressGiven;
    if (!m_bNetworksKnown && !bNetworksAfter) {
        actions.push_back(Action(LeadAction::Kind::ReadNetworks));
        return actions;
    }
    GoOn(actions);
    return actions;
}

LeadActions CSearchLead::AtRouter(const CString& chosenAddress, const CString& routerHost,
                                  const std::vector<LocalNetwork>& networks)
{
    Stop();
    m_strChosenAddress = chosenAddress;
    m_bAddressGiven = !chosenAddress.IsEmpty();
    m_strGivenRouterUrl.Empty();
    m_strRememberedUrl.Empty();
    m_strRouterHost = routerHost;
    m_networks = networks;
    m_bNetworksKnown = true;
    m_gateways.clear();
    m_nState = State::AtRouter;
    // The router sees the PC the mapping is for: a strict router refuses a mapping for
    // another of the PC's addresses.
    return {Action(LeadAction::Kind::SendFrom, ChosenNetwork() ? m_strChosenAddress : CString())};
}

void CSearchLead::GoOn(LeadActions& actions)
{
    // Every request to the device goes out from the chosen address when it is this PC's.
    actions.push_back(Action(LeadAction::Kind::SendFrom, ChosenNetwork() ? m_strChosenAddress : CString()));
    if (!m_strGivenRouterUrl.IsEmpty()) {
        m_nState = State::AtRouter;
        m_strRouterHost = UrlHost(UrlWithoutScheme(m_strGivenRouterUrl));
        if (!m_bAddressGiven)
            ChooseAddressFor(actions, m_strRouterHost);
        Ask(actions, LeadAsk::Given, m_strGivenRouterUrl);
        return;
    }
    // A remembered router is asked before the search goes out: its description request
    // then leaves first, and the router works on it while the search is sent.
    if (!m_strRememberedUrl.IsEmpty()) {
        m_bRememberedAsked = true;
        m_bAskingRemembered = true;
        m_strLeadUrl = m_strRememberedUrl;
        m_strRouterHost = UrlHost(m_strRememberedUrl);
        actions.push_back(Action(LeadAction::Kind::StartLog, RememberedLine(m_strRememberedUrl)));
        Ask(actions, LeadAsk::Remembered, m_strRememberedUrl);
        return;
    }
    m_nState = State::Searching;
    actions.push_back(Action(LeadAction::Kind::StartSearch, m_strOpeningLine));
}

void CSearchLead::Ask(LeadActions& actions, LeadAsk nAsk, const CString& url)
{
    m_nAsking = nAsk;
    LeadAction action = Action(LeadAction::Kind::AskDescription, url);
    action.nAsk = nAsk;
    actions.push_back(action);
}

LeadActions CSearchLead::OnNetworks(const std::vector<LocalNetwork>& networks,
                                    const std::vector<std::uint32_t>& gateways)
{
    LeadActions actions;
    if (m_nState != State::Starting)
        return actions;
    m_networks = networks;
    m_gateways = gateways;
    m_bNetworksKnown = true;
    if (m_bRememberedAsked)
        SearchAfterRemembered(actions);
    else
        GoOn(actions);
    return actions;
}

LeadActions CSearchLead::OnDescriptionAsked(bool bRequested)
{
    LeadActions actions;
    const LeadAsk nAsk = m_nAsking;
    m_nAsking = LeadAsk::None;
    switch (nAsk) {
    case LeadAsk::Remembered:
        if (!bRequested && m_bAskingRemembered)
            FallBackToSearch(actions, LogText::kRememberedRouterGone);
        if (m_nState != State::Starting)
            break;
        if (m_bNetworksKnown)
            SearchAfterRemembered(actions);
        else
            actions.push_back(Action(LeadAction::Kind::ReadNetworks));
        break;
    case LeadAsk::Given:
    case LeadAsk::Lead:
        if (!bRequested)
            actions.push_back(Action(LeadAction::Kind::Fail));
        break;
    case LeadAsk::None:
        break;
    }
    return actions;
}

void CSearchLead::SearchAfterRemembered(LeadActions& actions)
{
    // Still asking: its request did not fail at once.
    if (m_bAskingRemembered && !m_bAddressGiven)
        ChooseAddressFor(actions, m_strRouterHost);
    m_nState = State::Searching;
    LeadAction search = Action(LeadAction::Kind::StartSearch, RememberedLine(m_strRememberedUrl));
    search.bFlag = true;
    actions.push_back(search);
}

LeadActions CSearchLead::OnAnswer(const CString& url, const CString& sender)
{
    LeadActions actions;
    if (m_nState == State::Searching || m_nState == State::Led)
        Answer(actions, url, sender);
    return actions;
}

void CSearchLead::Answer(LeadActions& actions, const CString& url, const CString& sender)
{
    if (m_bAskingRemembered) {
        if (m_strHeldUrl.IsEmpty()) {
            m_strHeldUrl = url;
            m_strHeldSender = sender;
            LeadAction wait = Action(LeadAction::Kind::StartRememberedWait);
            wait.nMs = kRememberedWaitMs;
            actions.push_back(wait);
        }
        else if (url != m_strHeldUrl && AwaitsGateway() && IsGateway(sender) && !IsGateway(m_strHeldSender)) {
            // The gateway's answer is the one to hold: should the remembered router be
            // gone, it leads at once, and it will not answer this search again.
            NoteOtherRouter(m_strHeldUrl);
            m_strHeldUrl = url;
            m_strHeldSender = sender;
        }
        return;
    }
    if (m_nState == State::Led) {
        NoteOtherRouter(url);
        return;
    }
    const LocalNetwork* pChosen = ChosenNetwork();
    std::uint32_t nSender = 0;
    const bool bOnChosenNetwork = !pChosen || !ParseNetworkIpv4(sender, nSender) || pChosen->Contains(nSender);
    if (bOnChosenNetwork) {
        // The router at the default gateway is this PC's way out; another device that
        // answers the search (a mesh node, an old router as an access point) is not.
        const bool bAwaitsGateway = AwaitsGateway();
        const bool bAtGateway = bAwaitsGateway && IsGateway(sender);
        if (!m_strWaitingUrl.IsEmpty()) {
            NoteOtherRouter(m_strWaitingUrl);
            if (bAwaitsGateway && !bAtGateway) {
                m_strWaitingUrl.Empty();
                m_strWaitingSender.Empty();
                actions.push_back(Action(LeadAction::Kind::StopOtherNetworkWait));
            }
        }
        if (!bAwaitsGateway || bAtGateway)
            LeadOn(actions, url, sender, bAtGateway ? Reason::Gateway : Reason::None);
        else
            OfferCandidate(actions, url, sender);
        return;
    }
    if (!m_candidates.empty()) {
        NoteOtherRouter(url);
        return;
    }
    if (!m_strWaitingUrl.IsEmpty()) {
        if (url != m_strWaitingUrl)
            NoteOtherRouter(url);
        return;
    }
    m_strWaitingUrl = url;
    m_strWaitingSender = sender;
    LeadAction wait = Action(LeadAction::Kind::StartOtherNetworkWait);
    wait.nMs = kOtherNetworkWaitMs;
    actions.push_back(wait);
}

LeadActions CSearchLead::OnOtherNetworkWaitOver()
{
    LeadActions actions;
    if (m_nState == State::Searching && !m_strWaitingUrl.IsEmpty()) {
        const CString url = m_strWaitingUrl;
        const CString sender = m_strWaitingSender;
        LeadOn(actions, url, sender);
    }
    return actions;
}

const char* CSearchLead::ReasonLine(Reason nReason)
{
    switch (nReason) {
    case Reason::Gateway: return LogText::kLeadsAtGateway;
    case Reason::Public: return LogText::kLeadsConnectedPublic;
    case Reason::Connected: return LogText::kLeadsConnected;
    case Reason::Any: return LogText::kLeadsUntold;
    case Reason::None: break;
    }
    return nullptr;
}

CSearchLead::Reason CSearchLead::ReasonOf(RouterStanding nStanding)
{
    switch (nStanding) {
    case RouterStanding::Public: return Reason::Public;
    case RouterStanding::Connected: return Reason::Connected;
    case RouterStanding::Unknown:
    case RouterStanding::Down: break;
    }
    return Reason::Any;
}

bool CSearchLead::AwaitsGateway() const
{
    const LocalNetwork* pChosen = ChosenNetwork();
    return std::any_of(m_gateways.begin(), m_gateways.end(), [pChosen](std::uint32_t nGateway) {
        return nGateway != 0 && (!pChosen || pChosen->Contains(nGateway));
    });
}

bool CSearchLead::IsGateway(const CString& sender) const
{
    std::uint32_t nSender = 0;
    return ParseNetworkIpv4(sender, nSender) && nSender != 0 &&
           std::find(m_gateways.begin(), m_gateways.end(), nSender) != m_gateways.end();
}

void CSearchLead::OfferCandidate(LeadActions& actions, const CString& url, const CString& sender)
{
    const bool bKnown = std::any_of(m_candidates.begin(), m_candidates.end(),
                                    [&url](const Candidate& candidate) { return candidate.strUrl == url; });
    if (bKnown)
        return;
    // Too late to be asked: the routers heard in time are being asked already.
    if (m_nChoice == Choice::Reading) {
        NoteOtherRouter(url);
        return;
    }
    m_candidates.push_back(Candidate{url, sender});
    // Named in the order heard, unless it comes to lead.
    NoteOtherRouter(url);
    if (m_nChoice == Choice::None) {
        m_nChoice = Choice::Waiting;
        actions.push_back(Wait(LeadAction::Kind::StartChoiceWait, kGatewayWaitMs));
    }
}

LeadActions CSearchLead::OnChoiceWaitOver()
{
    LeadActions actions;
    if (m_nState != State::Searching)
        return actions;
    if (m_nChoice == Choice::Reading) {
        ChooseAmongCandidates(actions);
        return actions;
    }
    if (m_nChoice != Choice::Waiting || m_candidates.empty())
        return actions;
    // A router that answered alone leads as it would have at once: nothing is asked of it.
    if (m_candidates.size() == 1) {
        const Candidate only = m_candidates.front();
        LeadOn(actions, only.strUrl, only.strSender);
        return actions;
    }
    m_nChoice = Choice::Reading;
    actions.push_back(Wait(LeadAction::Kind::StartChoiceWait, kStatusWaitMs));
    LeadAction read = Action(LeadAction::Kind::ReadStatuses);
    for (const Candidate& candidate : m_candidates)
        read.routers.push_back(candidate.strUrl);
    actions.push_back(read);
    return actions;
}

LeadActions CSearchLead::OnStatus(const CString& url, const RouterStatus& status)
{
    LeadActions actions;
    if (m_nState != State::Searching || m_nChoice != Choice::Reading)
        return actions;
    bool bAllRead = true;
    for (Candidate& candidate : m_candidates) {
        if (candidate.strUrl == url && !candidate.bRead) {
            candidate.bRead = true;
            candidate.nStanding = StandingOf(status);
        }
        bAllRead = bAllRead && candidate.bRead;
    }
    if (bAllRead)
        ChooseAmongCandidates(actions);
    return actions;
}

// Connected with a public address, then connected, then those that told nothing, then
// those that said they are down; in the order they answered within each.
void CSearchLead::ChooseAmongCandidates(LeadActions& actions)
{
    std::vector<Candidate> ranked = m_candidates;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        return static_cast<int>(a.nStanding) < static_cast<int>(b.nStanding);
    });
    const Candidate lead = ranked.front();
    LeadOn(actions, lead.strUrl, lead.strSender, ReasonOf(lead.nStanding));
    m_nLeadStanding = lead.nStanding;
    m_ranked.assign(ranked.begin() + 1, ranked.end());
}

void CSearchLead::EndChoice(LeadActions& actions)
{
    if (m_nChoice != Choice::None)
        actions.push_back(Action(LeadAction::Kind::StopChoiceWait));
    if (m_nChoice == Choice::Reading)
        actions.push_back(Action(LeadAction::Kind::DropStatusReads));
    m_nChoice = Choice::None;
    m_candidates.clear();
}

LeadActions CSearchLead::OnAddFailed()
{
    LeadActions actions;
    if (m_nLeadStanding != RouterStanding::Down || m_ranked.empty())
        return actions;
    const Candidate next = m_ranked.front();
    std::vector<Candidate> below(m_ranked.begin() + 1, m_ranked.end());
    const CString failedUrl = m_strLeadUrl;
    m_strLeadUrl = next.strUrl;
    NoteOtherRouter(failedUrl);
    actions.push_back(Action(LeadAction::Kind::Log, LogText::kNextRouter));
    LeadOn(actions, next.strUrl, next.strSender, ReasonOf(next.nStanding));
    m_nLeadStanding = next.nStanding;
    m_ranked = std::move(below);
    return actions;
}

void CSearchLead::LeadOn(LeadActions& actions, const CString& url, const CString& sender, Reason nReason)
{
    actions.push_back(Action(LeadAction::Kind::Log, CString(LogText::kRouterResponded) + ShownDeviceText(url)));
    actions.push_back(Action(LeadAction::Kind::StopOtherNetworkWait));
    m_strWaitingUrl.Empty();
    m_strWaitingSender.Empty();
    m_nState = State::Led;
    m_strLeadUrl = url;
    m_otherRouters.erase(std::remove(m_otherRouters.begin(), m_otherRouters.end(), url), m_otherRouters.end());
    m_nReason = nReason;
    m_nLeadStanding = RouterStanding::Unknown;
    m_ranked.clear();
    EndChoice(actions);
    m_strRouterHost = sender;
    if (!m_bAddressGiven)
        ChooseAddressFor(actions, sender);
    actions.push_back(Action(LeadAction::Kind::Led, url));
    Ask(actions, LeadAsk::Lead, url);
}

LeadActions CSearchLead::OnRememberedWaitOver()
{
    LeadActions actions;
    if (m_bAskingRemembered)
        FallBackToSearch(actions, LogText::kRememberedRouterGone);
    return actions;
}

LeadActions CSearchLead::OnRememberedFailed()
{
    LeadActions actions;
    if (m_bAskingRemembered)
        FallBackToSearch(actions, LogText::kRememberedRouterGone);
    return actions;
}

LeadActions CSearchLead::OnRememberedDescription(const CString& udn, bool bWhole)
{
    LeadActions actions;
    if (!m_bAskingRemembered || (udn.IsEmpty() && !bWhole))
        return actions;
    if (udn != m_strRememberedUdn) {
        FallBackToSearch(actions, LogText::kRememberedRouterChanged);
        return actions;
    }
    StopAskingRemembered(actions);
    m_nState = State::Led;
    actions.push_back(Action(LeadAction::Kind::Confirmed, m_strLeadUrl));
    return actions;
}

// Its line said, the search's answer heard meanwhile (with the remembered URL, a new
// device there) leads as any answer would.
void CSearchLead::FallBackToSearch(LeadActions& actions, const char* pszLine)
{
    const CString heldUrl = m_strHeldUrl;
    const CString heldSender = m_strHeldSender;
    StopAskingRemembered(actions);
    m_strLeadUrl.Empty();
    actions.push_back(Action(LeadAction::Kind::DropRemembered));
    actions.push_back(Action(LeadAction::Kind::Log, pszLine));
    if (!heldUrl.IsEmpty())
        Answer(actions, heldUrl, heldSender);
}

void CSearchLead::StopAskingRemembered(LeadActions& actions)
{
    m_bAskingRemembered = false;
    m_strHeldUrl.Empty();
    m_strHeldSender.Empty();
    actions.push_back(Action(LeadAction::Kind::StopRememberedWait));
}

void CSearchLead::NoteOtherRouter(const CString& url)
{
    if (url == m_strLeadUrl)
        return;
    for (const CString& known : m_otherRouters) {
        if (known == url)
            return;
    }
    // One more than is named shows that there were more.
    if (m_otherRouters.size() <= kMaxOtherRoutersNamed)
        m_otherRouters.push_back(url);
}

LeadActions CSearchLead::OnModelLine()
{
    LeadActions actions;
    LeadAction others = Action(LeadAction::Kind::OtherRouters);
    others.routers = m_otherRouters;
    actions.push_back(others);
    actions.push_back(Action(LeadAction::Kind::EndSearch));
    actions.push_back(Action(LeadAction::Kind::StopOtherNetworkWait));
    actions.push_back(Action(LeadAction::Kind::StopRememberedWait));
    const Reason nReason = m_nReason;
    // What a map needs to go on at the next router, should its add fail here.
    const CString leadUrl = m_strLeadUrl;
    const RouterStanding nLeadStanding = m_nLeadStanding;
    std::vector<Candidate> ranked = std::move(m_ranked);
    Stop();
    m_strLeadUrl = leadUrl;
    m_nLeadStanding = nLeadStanding;
    m_ranked = std::move(ranked);
    m_otherRouters = others.routers;
    if (!others.routers.empty()) {
        CString line = LogText::kOtherRoutersAnswered;
        for (std::size_t n = 0; n < others.routers.size(); ++n) {
            line += n == 0 ? "" : ", ";
            line += n < kMaxOtherRoutersNamed ? CString("http://") + ShownDeviceText(others.routers[n]) : CString("...");
        }
        actions.push_back(Action(LeadAction::Kind::Log, line));
        if (const char* pszReason = ReasonLine(nReason))
            actions.push_back(Action(LeadAction::Kind::Log, pszReason));
    }
    std::uint32_t nChosen = 0;
    std::uint32_t nRouter = 0;
    if (!m_bAddressGiven || !ParseNetworkIpv4(m_strChosenAddress, nChosen) || !ParseNetworkIpv4(m_strRouterHost, nRouter))
        return actions;
    const LocalNetwork* pRouterNetwork = NetworkHolding(m_networks, nRouter);
    if (pRouterNetwork && !pRouterNetwork->Contains(nChosen))
        actions.push_back(Action(LeadAction::Kind::Log, CString("IP ") + m_strChosenAddress + LogText::kNotOnRoutersNetwork +
                                                             NetworkIpv4Text(pRouterNetwork->nAddress) + " Is."));
    return actions;
}

void CSearchLead::Stop()
{
    m_nState = State::Idle;
    m_nAsking = LeadAsk::None;
    m_bRememberedAsked = false;
    m_bAskingRemembered = false;
    m_strHeldUrl.Empty();
    m_strHeldSender.Empty();
    m_strWaitingUrl.Empty();
    m_strWaitingSender.Empty();
    m_strLeadUrl.Empty();
    m_otherRouters.clear();
    m_nChoice = Choice::None;
    m_candidates.clear();
    m_nReason = Reason::None;
    m_nLeadStanding = RouterStanding::Unknown;
    m_ranked.clear();
}

const LocalNetwork* CSearchLead::ChosenNetwork() const
{
    std::uint32_t nChosen = 0;
    if (!m_bAddressGiven || !ParseNetworkIpv4(m_strChosenAddress, nChosen))
        return nullptr;
    return NetworkOf(m_networks, nChosen);
}

// The PC's own address on the router's network, whatever order the system lists them
// in; else the first address the window would offer, which the session reads.
void CSearchLead::ChooseAddressFor(LeadActions& actions, const CString& routerHost) const
{
    LeadAction choose = Action(LeadAction::Kind::ChooseAddress);
    std::uint32_t nRouter = 0;
    const LocalNetwork* pNetwork = ParseNetworkIpv4(routerHost, nRouter) ? NetworkHolding(m_networks, nRouter) : nullptr;
    if (pNetwork)
        choose.strText = NetworkIpv4Text(pNetwork->nAddress);
    else
        choose.bFirstOffered = true;
    actions.push_back(choose);
}
