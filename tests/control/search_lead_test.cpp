// The search's lead on its own: the command's start, this PC's networks, each answer with
// its sender, the end of each wait, the remembered router's description and the model line
// go in, and the actions that come out are read as one line each. No socket, no timer.
#include "control/search_lead.h"

#include "protocol/ipv4_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

std::string Text(const CString& text)
{
    return text.GetString();
}

const char* AskName(LeadAsk nAsk)
{
    switch (nAsk) {
    case LeadAsk::None: return "none";
    case LeadAsk::Given: return "given";
    case LeadAsk::Remembered: return "remembered";
    case LeadAsk::Lead: return "lead";
    }
    return "?";
}

// A logged line as it is; every other action as a short name with what it carries.
Lines Read(const LeadActions& actions)
{
    Lines lines;
    for (const LeadAction& action : actions) {
        switch (action.nKind) {
        case LeadAction::Kind::ReadNetworks: lines.push_back("read networks"); break;
        case LeadAction::Kind::SendFrom:
            lines.push_back("send from " + (action.strText.IsEmpty() ? std::string("any") : Text(action.strText)));
            break;
        case LeadAction::Kind::ChooseAddress:
            lines.push_back("choose " + (action.bFirstOffered ? std::string("first offered") : Text(action.strText)));
            break;
        case LeadAction::Kind::StartLog: lines.push_back("start log " + Text(action.strText)); break;
        case LeadAction::Kind::AskDescription:
            lines.push_back(std::string("ask ") + AskName(action.nAsk) + " " + Text(action.strText));
            break;
        case LeadAction::Kind::StartSearch:
            lines.push_back("search" + (action.strText.IsEmpty() ? std::string() : " opening " + Text(action.strText)) +
                            (action.bFlag ? " said" : ""));
            break;
        case LeadAction::Kind::Log: lines.push_back(Text(action.strText)); break;
        case LeadAction::Kind::Led: lines.push_back("led " + Text(action.strText)); break;
        case LeadAction::Kind::Confirmed: lines.push_back("confirmed " + Text(action.strText)); break;
        case LeadAction::Kind::StartOtherNetworkWait:
            lines.push_back("wait other network " + std::to_string(action.nMs));
            break;
        case LeadAction::Kind::StopOtherNetworkWait: lines.push_back("stop other network wait"); break;
        case LeadAction::Kind::StartRememberedWait: lines.push_back("wait remembered " + std::to_string(action.nMs)); break;
        case LeadAction::Kind::StopRememberedWait: lines.push_back("stop remembered wait"); break;
        case LeadAction::Kind::DropRemembered: lines.push_back("drop remembered"); break;
        case LeadAction::Kind::OtherRouters: {
            std::string line = "others";
            for (const CString& router : action.routers)
                line += " " + Text(router);
            lines.push_back(line);
            break;
        }
        case LeadAction::Kind::StartChoiceWait: lines.push_back("wait choice " + std::to_string(action.nMs)); break;
        case LeadAction::Kind::StopChoiceWait: lines.push_back("stop choice wait"); break;
        case LeadAction::Kind::ReadStatuses: {
            std::string line = "read statuses";
            for (const CString& router : action.routers)
                line += " " + Text(router);
            lines.push_back(line);
            break;
        }
        case LeadAction::Kind::DropStatusReads: lines.push_back("drop status reads"); break;
        case LeadAction::Kind::EndSearch: lines.push_back("end search"); break;
        case LeadAction::Kind::Fail: lines.push_back("fail"); break;
        }
    }
    return lines;
}

Lines Plus(Lines lines, const Lines& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

LocalNetwork Network(const char* pszAddress, const char* pszMask = "255.255.255.0")
{
    LocalNetwork network;
    ParseNetworkIpv4(pszAddress, network.nAddress);
    ParseNetworkIpv4(pszMask, network.nMask);
    network.nInterfaceIndex = 2;
    network.bMulticast = true;
    return network;
}

// This PC on two networks: the chosen one's and another with a router of its own.
const std::vector<LocalNetwork> kNetworks{Network("10.0.0.2"), Network("192.168.1.5")};
constexpr char kRouter[] = "10.0.0.1:5000/rootDesc.xml";
constexpr char kOtherRouter[] = "192.168.1.1:1900/igd.xml";
constexpr char kRemembered[] = "10.0.0.1:5000/rootDesc.xml";
constexpr char kUdn[] = "uuid:router-one";

const std::string kResponded = "A Router Device Responded with UPNP URL...\r\nhttp://";
const std::string kAskingRemembered = "Asking the Router Found on This Network Before...\r\nhttp://";
const std::string kGone = "The Router Found on This Network Before Did Not Answer; Waiting for the Search's Answer...";
const std::string kChanged =
    "Another Device Answered Where the Router Found on This Network Before Was; Waiting for the Search's Answer...";

// What a lead on url says and does once the command is for chosen.
Lines LeadLines(const std::string& url, const std::string& chosen = std::string())
{
    Lines lines{kResponded + url, "stop other network wait"};
    if (!chosen.empty())
        lines.push_back("choose " + chosen);
    lines.push_back("led " + url);
    lines.push_back("ask lead " + url);
    return lines;
}

LeadStart Searching(const char* pszChosen, bool bNetworksKnown = true)
{
    LeadStart start;
    start.strChosenAddress = pszChosen;
    if (bNetworksKnown)
        start.networks = kNetworks;
    return start;
}

// A search started and gone out, the command for pszChosen (empty: none given).
CSearchLead SearchOut(const char* pszChosen)
{
    CSearchLead lead;
    lead.Start(Searching(pszChosen));
    EXPECT_EQ(lead.GetState(), CSearchLead::State::Searching);
    return lead;
}

LeadStart WithRemembered(const char* pszChosen = "")
{
    LeadStart start;
    start.strChosenAddress = pszChosen;
    start.strRememberedUrl = kRemembered;
    start.strRememberedUdn = kUdn;
    return start;
}

// The remembered router asked and the search out beside it; no address given.
CSearchLead AskingRemembered()
{
    CSearchLead lead;
    lead.Start(WithRemembered());
    lead.OnDescriptionAsked(true);
    lead.OnNetworks(kNetworks);
    EXPECT_TRUE(lead.IsAskingRemembered());
    EXPECT_EQ(lead.GetState(), CSearchLead::State::Searching);
    return lead;
}
} // namespace

TEST(SearchLead, StartsBySendingFromTheChosenAddressOnlyWhenItIsThisPcs)
{
    struct Case {
        const char* pszChosen;
        bool bNetworksKnown;
        Lines expected;
    } const cases[] = {
        {"10.0.0.2", true, {"send from 10.0.0.2", "search"}},
        {"10.0.0.9", true, {"send from any", "search"}},
        {"", true, {"send from any", "search"}},
        // Networks not read yet: asked for first, and the start goes on with them.
        {"10.0.0.2", false, {"read networks"}},
    };
    for (const Case& c : cases) {
        CSearchLead lead;
        EXPECT_EQ(Read(lead.Start(Searching(c.pszChosen, c.bNetworksKnown))), c.expected) << c.pszChosen;
    }
    CSearchLead lead;
    lead.Start(Searching("10.0.0.2", false));
    EXPECT_EQ(Read(lead.OnNetworks(kNetworks)), (Lines{"send from 10.0.0.2", "search"}));
}

TEST(SearchLead, OpensTheSearchWithTheLineGivenForIt)
{
    CSearchLead lead;
    LeadStart start = Searching("");
    start.strOpeningLine = "Asking the Gateway Found on This Network Before...\r\n10.0.0.1";
    EXPECT_EQ(Read(lead.Start(start)),
              (Lines{"send from any", "search opening Asking the Gateway Found on This Network Before...\r\n10.0.0.1"}));
}

TEST(SearchLead, AnAnswerFromTheChosenNetworkLeadsAtOnceOneFromAnotherAfterTheWait)
{
    struct Case {
        const char* pszName;
        const char* pszChosen;
        const char* pszUrl;
        const char* pszSender;
        Lines expected;
    } const cases[] = {
        {"chosen network", "10.0.0.2", kRouter, "10.0.0.1", LeadLines(kRouter)},
        {"other network", "10.0.0.2", kOtherRouter, "192.168.1.1", {"wait other network 300"}},
        // No address given, or one that is not this PC's: any answer leads, and the command
        // is for this PC's address on the router's network.
        {"none given", "", kOtherRouter, "192.168.1.1", LeadLines(kOtherRouter, "192.168.1.5")},
        {"not this PC's", "172.16.0.9", kOtherRouter, "192.168.1.1", LeadLines(kOtherRouter)},
        {"router on no network of this PC", "", "127.0.0.1:4000/d.xml", "127.0.0.1",
         LeadLines("127.0.0.1:4000/d.xml", "first offered")},
    };
    for (const Case& c : cases) {
        CSearchLead lead = SearchOut(c.pszChosen);
        EXPECT_EQ(Read(lead.OnAnswer(c.pszUrl, c.pszSender)), c.expected) << c.pszName;
        EXPECT_TRUE(lead.HasHeardRouter()) << c.pszName;
    }
}

TEST(SearchLead, AnotherNetworksAnswerLeadsWhenTheWaitEndsUnlessTheChosenNetworksComesFirst)
{
    CSearchLead waited = SearchOut("10.0.0.2");
    waited.OnAnswer(kOtherRouter, "192.168.1.1");
    // A second answer of the same router, or a third router elsewhere, changes nothing yet.
    EXPECT_TRUE(waited.OnAnswer(kOtherRouter, "192.168.1.1").empty());
    EXPECT_TRUE(waited.OnAnswer("192.168.1.7:80/x.xml", "192.168.1.7").empty());
    EXPECT_EQ(Read(waited.OnOtherNetworkWaitOver()), LeadLines(kOtherRouter));
    EXPECT_EQ(waited.GetState(), CSearchLead::State::Led);
    EXPECT_EQ(Read(waited.OnModelLine()),
              (Lines{"others 192.168.1.7:80/x.xml", "end search", "stop other network wait", "stop remembered wait",
                     "Other Routers Also Answered: http://192.168.1.7:80/x.xml",
                     "IP 10.0.0.2 Is Not on the Router's Network; 192.168.1.5 Is."}));

    CSearchLead overtaken = SearchOut("10.0.0.2");
    overtaken.OnAnswer(kOtherRouter, "192.168.1.1");
    EXPECT_EQ(Read(overtaken.OnAnswer(kRouter, "10.0.0.1")), LeadLines(kRouter));
    // The wait's timer is stopped; were it to end all the same, nothing more leads.
    EXPECT_TRUE(overtaken.OnOtherNetworkWaitOver().empty());
    EXPECT_EQ(Read(overtaken.OnModelLine()),
              (Lines{"others 192.168.1.1:1900/igd.xml", "end search", "stop other network wait",
                     "stop remembered wait", "Other Routers Also Answered: http://192.168.1.1:1900/igd.xml"}));
    EXPECT_FALSE(overtaken.HasHeardRouter());
    EXPECT_EQ(overtaken.GetState(), CSearchLead::State::Idle);
}

TEST(SearchLead, AnswersAfterTheLeadAreNamedOnceEachAtMostFourThenMore)
{
    CSearchLead lead = SearchOut("");
    lead.OnAnswer(kRouter, "10.0.0.1");
    const char* const answers[] = {kRouter,          "10.0.0.11:80/a", "10.0.0.12:80/b", "10.0.0.11:80/a",
                                   "10.0.0.13:80/c", "10.0.0.14:80/d", "10.0.0.15:80/e", "10.0.0.16:80/f"};
    for (const char* pszUrl : answers)
        EXPECT_TRUE(lead.OnAnswer(pszUrl, "10.0.0.11").empty()) << pszUrl;
    const Lines lines = Read(lead.OnModelLine());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "others 10.0.0.11:80/a 10.0.0.12:80/b 10.0.0.13:80/c 10.0.0.14:80/d 10.0.0.15:80/e");
    EXPECT_EQ(lines[4], "Other Routers Also Answered: http://10.0.0.11:80/a, http://10.0.0.12:80/b, "
                        "http://10.0.0.13:80/c, http://10.0.0.14:80/d, ...");
    // The search has ended: nothing heard now counts.
    EXPECT_TRUE(lead.OnAnswer("10.0.0.20:80/g", "10.0.0.20").empty());
}

TEST(SearchLead, TheRememberedRouterIsAskedBeforeTheNetworksAreReadAndTheSearchGoesOut)
{
    CSearchLead lead;
    EXPECT_EQ(Read(lead.Start(WithRemembered())),
              (Lines{"send from any", "start log " + kAskingRemembered + kRemembered, std::string("ask remembered ") + kRemembered}));
    EXPECT_EQ(Read(lead.OnDescriptionAsked(true)), (Lines{"read networks"}));
    EXPECT_EQ(Read(lead.OnNetworks(kNetworks)),
              (Lines{"choose 10.0.0.2", "search opening " + kAskingRemembered + kRemembered + " said"}));
    EXPECT_FALSE(lead.HasHeardRouter());

    // With an address given the networks come first, and nothing is chosen.
    CSearchLead given;
    EXPECT_EQ(Read(given.Start(WithRemembered("10.0.0.2"))), (Lines{"read networks"}));
    EXPECT_EQ(Read(given.OnNetworks(kNetworks)),
              (Lines{"send from 10.0.0.2", "start log " + kAskingRemembered + kRemembered,
                     std::string("ask remembered ") + kRemembered}));
    EXPECT_EQ(Read(given.OnDescriptionAsked(true)), (Lines{"search opening " + kAskingRemembered + kRemembered + " said"}));
}

TEST(SearchLead, TheRememberedRouterConfirmedBeforeAfterOrWithoutTheSearchsAnswer)
{
    const Lines confirmed{"stop remembered wait", std::string("confirmed ") + kRemembered};

    CSearchLead before = AskingRemembered();
    // A description that names no UDN yet cannot tell.
    EXPECT_TRUE(before.OnRememberedDescription("", false).empty());
    EXPECT_TRUE(before.IsAskingRemembered());
    EXPECT_EQ(Read(before.OnRememberedDescription(kUdn, false)), confirmed);
    EXPECT_EQ(before.GetState(), CSearchLead::State::Led);
    // The search's answers after it are other routers, the remembered one's own left out.
    EXPECT_TRUE(before.OnAnswer(kRemembered, "10.0.0.1").empty());
    EXPECT_TRUE(before.OnAnswer(kOtherRouter, "192.168.1.1").empty());
    EXPECT_EQ(Read(before.OnModelLine())[0], std::string("others ") + kOtherRouter);

    CSearchLead after = AskingRemembered();
    EXPECT_EQ(Read(after.OnAnswer(kRemembered, "10.0.0.1")), (Lines{"wait remembered 300"}));
    EXPECT_TRUE(after.HasHeardRouter());
    // Only the first answer is held; the wait is not started again.
    EXPECT_TRUE(after.OnAnswer(kOtherRouter, "192.168.1.1").empty());
    EXPECT_EQ(Read(after.OnRememberedDescription(kUdn, true)), confirmed);
    EXPECT_TRUE(after.OnRememberedWaitOver().empty());
    EXPECT_EQ(Read(after.OnModelLine())[0], "others");

    // Without the search's answer: the router given up after the wait never started.
    CSearchLead without = AskingRemembered();
    EXPECT_EQ(Read(without.OnRememberedDescription(kUdn, true)), confirmed);
    EXPECT_TRUE(without.HasHeardRouter());
}

TEST(SearchLead, TheRememberedRouterRefusedOrGoneHandsOverToTheHeldAnswerWithItsLine)
{
    struct Case {
        const char* pszName;
        LeadActions (*pEvent)(CSearchLead&);
        std::string line;
    } const cases[] = {
        {"another UDN", [](CSearchLead& lead) { return lead.OnRememberedDescription("uuid:someone-else", true); },
         kChanged},
        {"a whole description without a UDN", [](CSearchLead& lead) { return lead.OnRememberedDescription("", true); },
         kChanged},
        {"connection failed", [](CSearchLead& lead) { return lead.OnRememberedFailed(); }, kGone},
        {"no description within the wait", [](CSearchLead& lead) { return lead.OnRememberedWaitOver(); }, kGone},
    };
    for (const Case& c : cases) {
        CSearchLead held = AskingRemembered();
        held.OnAnswer(kOtherRouter, "192.168.1.1");
        EXPECT_EQ(Read(c.pEvent(held)),
                  Plus({"stop remembered wait", "drop remembered", c.line}, LeadLines(kOtherRouter, "192.168.1.5")))
            << c.pszName;
        EXPECT_FALSE(held.IsAskingRemembered()) << c.pszName;

        // Nothing held: the line alone, and the next answer leads as any would.
        CSearchLead none = AskingRemembered();
        EXPECT_EQ(Read(c.pEvent(none)), (Lines{"stop remembered wait", "drop remembered", c.line})) << c.pszName;
        EXPECT_FALSE(none.HasHeardRouter()) << c.pszName;
        EXPECT_EQ(Read(none.OnAnswer(kRouter, "10.0.0.1")), LeadLines(kRouter, "10.0.0.2")) << c.pszName;
    }
}

TEST(SearchLead, AHeldAnswerFromAnotherNetworkStillWaitsForTheChosenNetworksOnce)
{
    CSearchLead lead;
    lead.Start(WithRemembered("10.0.0.2"));
    lead.OnNetworks(kNetworks);
    lead.OnDescriptionAsked(true);
    lead.OnAnswer(kOtherRouter, "192.168.1.1");
    EXPECT_EQ(Read(lead.OnRememberedFailed()),
              (Lines{"stop remembered wait", "drop remembered", kGone, "wait other network 300"}));
    EXPECT_EQ(Read(lead.OnAnswer(kRouter, "10.0.0.1")), LeadLines(kRouter));
}

TEST(SearchLead, ARememberedRequestThatCannotGoOutGivesUpBeforeTheSearch)
{
    CSearchLead lead;
    lead.Start(WithRemembered());
    // Its line said, the search opens as the remembered router's still, and nothing is
    // chosen for a router no longer asked.
    EXPECT_EQ(Read(lead.OnDescriptionAsked(false)),
              (Lines{"stop remembered wait", "drop remembered", kGone, "read networks"}));
    EXPECT_EQ(Read(lead.OnNetworks(kNetworks)), (Lines{"search opening " + kAskingRemembered + kRemembered + " said"}));
    EXPECT_EQ(Read(lead.OnAnswer(kOtherRouter, "192.168.1.1")), LeadLines(kOtherRouter, "192.168.1.5"));

    // Failed from within the request itself, before it was answered as asked.
    CSearchLead failed;
    failed.Start(WithRemembered());
    EXPECT_EQ(Read(failed.OnRememberedFailed()), (Lines{"stop remembered wait", "drop remembered", kGone}));
    EXPECT_EQ(Read(failed.OnDescriptionAsked(true)), (Lines{"read networks"}));
    EXPECT_EQ(Read(failed.OnNetworks(kNetworks)), (Lines{"search opening " + kAskingRemembered + kRemembered + " said"}));
}

TEST(SearchLead, ALeadWhoseDescriptionCannotBeAskedEndsTheCommand)
{
    CSearchLead lead = SearchOut("");
    lead.OnAnswer(kRouter, "10.0.0.1");
    EXPECT_EQ(Read(lead.OnDescriptionAsked(false)), (Lines{"fail"}));
    CSearchLead asked = SearchOut("");
    asked.OnAnswer(kRouter, "10.0.0.1");
    EXPECT_TRUE(asked.OnDescriptionAsked(true).empty());
}

TEST(SearchLead, TheAddressChosenFromTheGivenRoutersHost)
{
    struct Case {
        const char* pszName;
        const char* pszChosen;
        const char* pszRouterUrl;
        Lines start;
        Lines modelLine;
    } const cases[] = {
        {"none given", "", "http://192.168.1.1:5000/desc.xml",
         {"send from any", "choose 192.168.1.5", "ask given http://192.168.1.1:5000/desc.xml"},
         {"others", "end search", "stop other network wait", "stop remembered wait"}},
        {"none given, router on no network of this PC", "", "http://127.0.0.1:5000/desc.xml",
         {"send from any", "choose first offered", "ask given http://127.0.0.1:5000/desc.xml"},
         {"others", "end search", "stop other network wait", "stop remembered wait"}},
        {"given on another network", "10.0.0.2", "http://192.168.1.1:5000/desc.xml",
         {"send from 10.0.0.2", "ask given http://192.168.1.1:5000/desc.xml"},
         {"others", "end search", "stop other network wait", "stop remembered wait",
          "IP 10.0.0.2 Is Not on the Router's Network; 192.168.1.5 Is."}},
        {"given on the router's network", "192.168.1.5", "http://192.168.1.1:5000/desc.xml",
         {"send from 192.168.1.5", "ask given http://192.168.1.1:5000/desc.xml"},
         {"others", "end search", "stop other network wait", "stop remembered wait"}},
    };
    for (const Case& c : cases) {
        CSearchLead lead;
        LeadStart start = Searching(c.pszChosen);
        start.strGivenRouterUrl = c.pszRouterUrl;
        // A remembered router is for commands that search.
        start.strRememberedUrl = kRemembered;
        EXPECT_EQ(Read(lead.Start(start)), c.start) << c.pszName;
        EXPECT_EQ(lead.GetState(), CSearchLead::State::AtRouter) << c.pszName;
        EXPECT_TRUE(lead.OnDescriptionAsked(true).empty()) << c.pszName;
        EXPECT_EQ(Read(lead.OnModelLine()), c.modelLine) << c.pszName;
    }
    CSearchLead invalid;
    LeadStart start = Searching("");
    start.strGivenRouterUrl = "http://nowhere";
    invalid.Start(start);
    EXPECT_EQ(Read(invalid.OnDescriptionAsked(false)), (Lines{"fail"}));
}

TEST(SearchLead, AtTheGrantingRouterRequestsLeaveFromTheAddressTheMappingIsFor)
{
    CSearchLead lead;
    EXPECT_EQ(Read(lead.AtRouter("10.0.0.2", "10.0.0.1", kNetworks)), (Lines{"send from 10.0.0.2"}));
    EXPECT_EQ(Read(lead.AtRouter("10.0.0.9", "10.0.0.1", kNetworks)), (Lines{"send from any"}));
    EXPECT_EQ(lead.GetState(), CSearchLead::State::AtRouter);
    EXPECT_TRUE(lead.OnAnswer(kRouter, "10.0.0.1").empty());
}

TEST(SearchLead, NothingFollowsOnceStopped)
{
    CSearchLead waiting = SearchOut("10.0.0.2");
    waiting.OnAnswer(kOtherRouter, "192.168.1.1");
    waiting.Stop();
    EXPECT_FALSE(waiting.HasHeardRouter());
    EXPECT_TRUE(waiting.OnOtherNetworkWaitOver().empty());
    EXPECT_TRUE(waiting.OnAnswer(kRouter, "10.0.0.1").empty());

    CSearchLead remembered = AskingRemembered();
    remembered.OnAnswer(kRouter, "10.0.0.1");
    remembered.Stop();
    EXPECT_FALSE(remembered.HasHeardRouter());
    EXPECT_TRUE(remembered.OnRememberedWaitOver().empty());
    EXPECT_TRUE(remembered.OnRememberedDescription(kUdn, true).empty());
    EXPECT_TRUE(remembered.OnDescriptionAsked(false).empty());
}

namespace {
// The chosen network's default gateway is 10.0.0.1 (kRouter's sender); 10.0.0.7 and
// 10.0.0.8 are other devices on it that answer the search too.
constexpr char kMesh[] = "10.0.0.7:80/mesh.xml";
constexpr char kAccessPoint[] = "10.0.0.8:80/ap.xml";
const std::string kLeadsAtGateway = "This Router Leads: It Is This PC's Default Gateway.";
const std::string kLeadsPublic = "This Router Leads: Its Internet Connection Is Up, with a Public Address.";
const std::string kLeadsConnected = "This Router Leads: Its Internet Connection Is Up, Without a Public Address.";
const std::string kLeadsUntold = "This Router Leads: No Router Said Its Internet Connection Is Up.";
const std::string kNextRouter = "This Router's Internet Connection Is Down; Trying the Next Router...";
const Lines kModelLineEnd{"end search", "stop other network wait", "stop remembered wait"};

std::uint32_t Gateway(const char* pszAddress)
{
    std::uint32_t nAddress = 0;
    ParseNetworkIpv4(pszAddress, nAddress);
    return nAddress;
}

CSearchLead SearchOutWithGateway(const char* pszChosen, const char* pszGateway = "10.0.0.1")
{
    CSearchLead lead;
    LeadStart start = Searching(pszChosen);
    start.gateways = {Gateway(pszGateway)};
    lead.Start(start);
    EXPECT_EQ(lead.GetState(), CSearchLead::State::Searching);
    return lead;
}

// What a lead on url says and does when it ends the wait for the gateway's answer.
Lines ChosenLines(const std::string& url, bool bReading, const std::string& chosen = "10.0.0.2")
{
    Lines lines{kResponded + url, "stop other network wait", "stop choice wait"};
    if (bReading)
        lines.push_back("drop status reads");
    lines.push_back("choose " + chosen);
    lines.push_back("led " + url);
    lines.push_back("ask lead " + url);
    return lines;
}

RouterStatus Status(const char* pszConnection, const char* pszAddress)
{
    RouterStatus status;
    status.bStatusGiven = pszConnection != nullptr;
    status.strConnectionStatus = pszConnection ? pszConnection : "";
    status.bAddressGiven = pszAddress != nullptr;
    status.strExternalAddress = pszAddress ? pszAddress : "";
    return status;
}

// Two other devices answered and the wait for the gateway is over: both are asked.
CSearchLead ReadingBoth()
{
    CSearchLead lead = SearchOutWithGateway("");
    lead.OnAnswer(kMesh, "10.0.0.7");
    lead.OnAnswer(kAccessPoint, "10.0.0.8");
    EXPECT_EQ(Read(lead.OnChoiceWaitOver()),
              (Lines{"wait choice 2000", std::string("read statuses ") + kMesh + " " + kAccessPoint}));
    EXPECT_TRUE(lead.HasHeardRouter());
    return lead;
}
} // namespace

TEST(RouterStanding, ConnectedWithAPublicAddressFirstThenConnectedThenUntoldThenDown)
{
    struct Case {
        const char* pszConnection; // nullptr: not told
        const char* pszAddress;    // nullptr: not told
        RouterStanding expected;
    } const cases[] = {
        {"Connected", "198.51.100.20", RouterStanding::Public},
        {nullptr, "198.51.100.20", RouterStanding::Public},
        {"Connected", "100.64.0.9", RouterStanding::Connected},
        {"Connected", "192.168.0.2", RouterStanding::Connected},
        {"Connected", nullptr, RouterStanding::Connected},
        {nullptr, "10.1.2.3", RouterStanding::Connected},
        {nullptr, nullptr, RouterStanding::Unknown},
        {"Disconnected", "198.51.100.20", RouterStanding::Down},
        {"Connecting", nullptr, RouterStanding::Down},
        {"connected", nullptr, RouterStanding::Down},
        {"", nullptr, RouterStanding::Down},
        // A connection that names no address of its own is not up, whatever it says.
        {"Connected", "0.0.0.0", RouterStanding::Down},
        {"Connected", "", RouterStanding::Down},
        {nullptr, "not an address", RouterStanding::Down},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StandingOf(Status(c.pszConnection, c.pszAddress)), c.expected)
            << (c.pszConnection ? c.pszConnection : "-") << " " << (c.pszAddress ? c.pszAddress : "-");
    }
}

TEST(SearchLead, AnAnswerFromAnotherDeviceThanTheGatewayWaitsForItsAnswer)
{
    struct Case {
        const char* pszName;
        const char* pszChosen;
        const char* pszGateway;
        const char* pszUrl;
        const char* pszSender;
        Lines expected;
    } const cases[] = {
        {"the gateway's", "", "10.0.0.1", kRouter, "10.0.0.1", LeadLines(kRouter, "10.0.0.2")},
        {"another device's", "", "10.0.0.1", kMesh, "10.0.0.7", {"wait choice 100"}},
        {"another device's, address chosen", "10.0.0.2", "10.0.0.1", kMesh, "10.0.0.7", {"wait choice 100"}},
        // The gateway is on another network than the chosen address: the chosen network's
        // router leads as before.
        {"gateway elsewhere", "10.0.0.2", "192.168.1.1", kMesh, "10.0.0.7", LeadLines(kMesh)},
        // No default route: nothing to wait for.
        {"no gateway", "", "0.0.0.0", kMesh, "10.0.0.7", LeadLines(kMesh, "10.0.0.2")},
    };
    for (const Case& c : cases) {
        CSearchLead lead = SearchOutWithGateway(c.pszChosen, c.pszGateway);
        EXPECT_EQ(Read(lead.OnAnswer(c.pszUrl, c.pszSender)), c.expected) << c.pszName;
        EXPECT_TRUE(lead.HasHeardRouter()) << c.pszName;
    }
}

TEST(SearchLead, TheGatewayAnsweringSecondLeadsAndSaysWhy)
{
    CSearchLead lead = SearchOutWithGateway("");
    lead.OnAnswer(kMesh, "10.0.0.7");
    // The same device again, or one on another network meanwhile, adds nothing to wait for.
    EXPECT_TRUE(lead.OnAnswer(kMesh, "10.0.0.7").empty());
    EXPECT_TRUE(lead.OnAnswer(kOtherRouter, "192.168.1.1").empty());
    EXPECT_EQ(Read(lead.OnAnswer(kRouter, "10.0.0.1")), ChosenLines(kRouter, false));
    EXPECT_TRUE(lead.OnChoiceWaitOver().empty());
    EXPECT_EQ(Read(lead.OnModelLine()),
              Plus(Plus({std::string("others ") + kMesh + " " + kOtherRouter}, kModelLineEnd),
                   {std::string("Other Routers Also Answered: http://") + kMesh + ", http://" + kOtherRouter,
                    kLeadsAtGateway}));
    // Its add failing ends the command there: the gateway is the one way out.
    EXPECT_TRUE(lead.OnAddFailed().empty());
}

TEST(SearchLead, TheGatewayAnsweringFirstSaysWhyOnlyWhenOthersAnsweredToo)
{
    CSearchLead alone = SearchOutWithGateway("");
    alone.OnAnswer(kRouter, "10.0.0.1");
    EXPECT_EQ(Read(alone.OnModelLine()), Plus({"others"}, kModelLineEnd));

    CSearchLead first = SearchOutWithGateway("");
    first.OnAnswer(kRouter, "10.0.0.1");
    EXPECT_TRUE(first.OnAnswer(kMesh, "10.0.0.7").empty());
    EXPECT_EQ(Read(first.OnModelLine()),
              Plus(Plus({std::string("others ") + kMesh}, kModelLineEnd),
                   {std::string("Other Routers Also Answered: http://") + kMesh, kLeadsAtGateway}));
}

TEST(SearchLead, AnotherDeviceAnsweringAloneLeadsAfterTheWaitAskedNothing)
{
    CSearchLead lead = SearchOutWithGateway("");
    lead.OnAnswer(kMesh, "10.0.0.7");
    EXPECT_EQ(Read(lead.OnChoiceWaitOver()), ChosenLines(kMesh, false));
    // Answers after the lead are other routers as ever, without a reason: none was weighed.
    EXPECT_TRUE(lead.OnAnswer(kAccessPoint, "10.0.0.8").empty());
    EXPECT_EQ(Read(lead.OnModelLine()),
              Plus(Plus({std::string("others ") + kAccessPoint}, kModelLineEnd),
                   {std::string("Other Routers Also Answered: http://") + kAccessPoint}));
}

TEST(SearchLead, WithoutTheGatewayTheRoutersOwnWordsRankThem)
{
    struct Case {
        const char* pszName;
        RouterStatus mesh;
        RouterStatus accessPoint;
        const char* pszLead;
        const char* pszOther;
        std::string reason;
    } const cases[] = {
        {"down first, up second", Status("Disconnected", "0.0.0.0"), Status("Connected", "198.51.100.20"),
         kAccessPoint, kMesh, kLeadsPublic},
        {"public before private", Status("Connected", "192.168.0.2"), Status("Connected", "198.51.100.20"),
         kAccessPoint, kMesh, kLeadsPublic},
        {"private before untold", Status(nullptr, nullptr), Status("Connected", "192.168.0.2"), kAccessPoint, kMesh,
         kLeadsConnected},
        {"both public: the first", Status("Connected", "198.51.100.20"), Status("Connected", "203.0.113.5"), kMesh,
         kAccessPoint, kLeadsPublic},
        {"untold before down", Status("Disconnected", nullptr), Status(nullptr, nullptr), kAccessPoint, kMesh,
         kLeadsUntold},
        {"both down: the first", Status("Disconnected", nullptr), Status("Connected", "0.0.0.0"), kMesh, kAccessPoint,
         kLeadsUntold},
    };
    for (const Case& c : cases) {
        CSearchLead lead = ReadingBoth();
        EXPECT_TRUE(lead.OnStatus(kMesh, c.mesh).empty()) << c.pszName;
        // A word from a router not asked, or the same router twice, changes nothing.
        EXPECT_TRUE(lead.OnStatus(kRouter, Status("Connected", "198.51.100.1")).empty()) << c.pszName;
        EXPECT_TRUE(lead.OnStatus(kMesh, c.mesh).empty()) << c.pszName;
        EXPECT_EQ(Read(lead.OnStatus(kAccessPoint, c.accessPoint)), ChosenLines(c.pszLead, true)) << c.pszName;
        EXPECT_EQ(Read(lead.OnModelLine()),
                  Plus(Plus({std::string("others ") + c.pszOther}, kModelLineEnd),
                       {std::string("Other Routers Also Answered: http://") + c.pszOther, c.reason}))
            << c.pszName;
    }
}

TEST(SearchLead, RoutersThatTellNothingWithinTheWaitCountAsUntold)
{
    CSearchLead lead = ReadingBoth();
    lead.OnStatus(kAccessPoint, Status("Disconnected", nullptr));
    EXPECT_EQ(Read(lead.OnChoiceWaitOver()), ChosenLines(kMesh, true));
    EXPECT_TRUE(lead.OnStatus(kMesh, Status("Connected", "198.51.100.20")).empty());
}

TEST(SearchLead, TheGatewayAnsweringWhileRoutersAreAskedLeadsAtOnce)
{
    CSearchLead lead = ReadingBoth();
    // Another device heard now is too late to be asked: it is named, no more.
    EXPECT_TRUE(lead.OnAnswer("10.0.0.9:80/late.xml", "10.0.0.9").empty());
    EXPECT_EQ(Read(lead.OnAnswer(kRouter, "10.0.0.1")), ChosenLines(kRouter, true));
    EXPECT_TRUE(lead.OnStatus(kMesh, Status("Connected", "198.51.100.20")).empty());
    EXPECT_TRUE(lead.OnChoiceWaitOver().empty());
    EXPECT_EQ(Read(lead.OnModelLine())[0], std::string("others ") + kMesh + " " + kAccessPoint + " 10.0.0.9:80/late.xml");
}

TEST(SearchLead, AnAddThatFailsWhereTheConnectionIsDownGoesOnAtTheNextRouter)
{
    CSearchLead lead = SearchOutWithGateway("");
    lead.OnAnswer(kMesh, "10.0.0.7");
    lead.OnAnswer(kAccessPoint, "10.0.0.8");
    lead.OnAnswer("10.0.0.9:80/third.xml", "10.0.0.9");
    lead.OnChoiceWaitOver();
    lead.OnStatus(kMesh, Status("Disconnected", nullptr));
    lead.OnStatus(kAccessPoint, Status("Connected", "0.0.0.0"));
    lead.OnStatus("10.0.0.9:80/third.xml", Status("Disconnected", "0.0.0.0"));
    lead.OnModelLine();

    EXPECT_EQ(Read(lead.OnAddFailed()), Plus({kNextRouter}, LeadLines(kAccessPoint, "10.0.0.2")));
    EXPECT_EQ(Read(lead.OnModelLine()),
              Plus(Plus({std::string("others 10.0.0.9:80/third.xml ") + kMesh}, kModelLineEnd),
                   {std::string("Other Routers Also Answered: http://10.0.0.9:80/third.xml, http://") + kMesh,
                    kLeadsUntold}));
    EXPECT_EQ(Read(lead.OnAddFailed()), Plus({kNextRouter}, LeadLines("10.0.0.9:80/third.xml", "10.0.0.2")));
    lead.OnModelLine();
    // None is left: the command fails there.
    EXPECT_TRUE(lead.OnAddFailed().empty());
}

TEST(SearchLead, AnAddThatFailsWhereTheConnectionWasNotSaidDownEndsThere)
{
    for (const RouterStatus& status : {Status("Connected", "198.51.100.20"), Status(nullptr, nullptr)}) {
        CSearchLead lead = ReadingBoth();
        lead.OnStatus(kMesh, status);
        lead.OnStatus(kAccessPoint, Status("Disconnected", nullptr));
        lead.OnModelLine();
        EXPECT_TRUE(lead.OnAddFailed().empty());
    }
    // A new command forgets the routers ranked for the last one.
    CSearchLead lead = ReadingBoth();
    lead.OnStatus(kMesh, Status("Disconnected", nullptr));
    lead.OnStatus(kAccessPoint, Status("Disconnected", nullptr));
    lead.OnModelLine();
    lead.Start(Searching(""));
    EXPECT_TRUE(lead.OnAddFailed().empty());
}

TEST(SearchLead, NothingOfTheChoiceFollowsOnceStopped)
{
    CSearchLead waiting = SearchOutWithGateway("");
    waiting.OnAnswer(kMesh, "10.0.0.7");
    waiting.Stop();
    EXPECT_FALSE(waiting.HasHeardRouter());
    EXPECT_TRUE(waiting.OnChoiceWaitOver().empty());

    CSearchLead reading = ReadingBoth();
    reading.Stop();
    EXPECT_TRUE(reading.OnStatus(kMesh, Status("Connected", "198.51.100.20")).empty());
    EXPECT_TRUE(reading.OnChoiceWaitOver().empty());
}

TEST(SearchLead, WhileTheRememberedRouterIsAskedTheGatewaysAnswerIsTheOneHeld)
{
    CSearchLead lead;
    LeadStart start = WithRemembered();
    start.strRememberedUrl = "10.0.0.5:80/old.xml";
    lead.Start(start);
    lead.OnDescriptionAsked(true);
    lead.OnNetworks(kNetworks, {Gateway("10.0.0.1")});
    EXPECT_EQ(Read(lead.OnAnswer(kMesh, "10.0.0.7")), (Lines{"wait remembered 300"}));
    EXPECT_TRUE(lead.OnAnswer(kRouter, "10.0.0.1").empty());
    // A third answer does not take the gateway's place.
    EXPECT_TRUE(lead.OnAnswer(kAccessPoint, "10.0.0.8").empty());
    EXPECT_EQ(Read(lead.OnRememberedWaitOver()),
              Plus({"stop remembered wait", "drop remembered", kGone}, LeadLines(kRouter, "10.0.0.2")));
    EXPECT_EQ(Read(lead.OnModelLine())[0], std::string("others ") + kMesh);
}
