// The firewall's steps on their own: each event goes in, and the actions that come out
// (requests, lines, the ledger's records, the grant, the end) are checked in order. No
// socket, no router, no waiting.
#include "control/pinhole_chain.h"

#include "control/log_texts.h"
#include "protocol/lease_words.h"
#include "protocol/pinhole.h"
#include "protocol/upnp_errors.h"
#include "protocol/upnp_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

constexpr char kAddress[] = "2001:db8::2";
constexpr char kRouter[] = "http://[2001:db8::1]:5000/ctl/IPv6FC";

SoapTarget Firewall()
{
    return SoapTarget{"/ctl/IPv6FC", "2001:db8::1", 5000, kFirewallServiceType};
}

const char* StepName(PinholeStep nStep)
{
    switch (nStep) {
    case PinholeStep::FirewallStatus: return "FirewallStatus";
    case PinholeStep::AddPinhole: return "AddPinhole";
    case PinholeStep::UpdatePinhole: return "UpdatePinhole";
    case PinholeStep::DeletePinhole: return "DeletePinhole";
    default: return "another step";
    }
}

// Each action as one line, so that a whole sequence reads and compares at once.
std::string Said(const PinholeAction& action)
{
    using Kind = PinholeAction::Kind;
    const std::string protocol = action.record.bTcp ? "/tcp" : "/udp";
    switch (action.nKind) {
    case Kind::Log: return "log: " + action.strText.str();
    case Kind::StartLog: return "first: " + action.strText.str();
    case Kind::AimAt:
        return "aim: " + action.target.strHost.str() + " " + std::to_string(action.target.nPort) + " " +
               action.target.strControlUrl.str() + " " + action.target.strServiceType.str();
    case Kind::Send: return std::string("send: ") + StepName(action.nStep) + (action.bMPost ? " M-POST" : "");
    case Kind::ServiceFound: return "service found";
    case Kind::StatusRead:
        return std::string("status: enabled ") + (action.bEnabled ? "1" : "0") + ", inbound " +
               (action.bInboundAllowed ? "1" : "0");
    case Kind::Remember:
        return "remember: " + action.record.strRouter + " " + action.record.strInternal + " " +
               std::to_string(action.record.nPort) + protocol + " id " + std::to_string(action.record.nPinholeId) +
               " for " + std::to_string(action.nLeaseSeconds);
    case Kind::Forget:
        return "forget: " + action.record.strRouter + " " + std::to_string(action.record.nPort) + protocol;
    case Kind::Granted:
        return "granted: id " + std::to_string(action.granted.Pinhole() ? action.granted.Pinhole()->nPinholeId : 0) +
               " for " +
               std::to_string(action.granted.nLeaseSeconds);
    case Kind::End: return action.bSucceeded ? "end: success" : "end: failure";
    }
    return "?";
}

Lines Said(const PinholeActions& actions)
{
    Lines lines;
    for (const PinholeAction& action : actions)
        lines.push_back(Said(action));
    return lines;
}

std::string Log(const CString& text)
{
    return "log: " + text.str();
}

MappingRequest Request(unsigned nLease = 0)
{
    MappingRequest request;
    request.strAddress = kAddress;
    request.nPort = 8080;
    request.bTcp = true;
    request.nLeaseSeconds = nLease;
    return request;
}

GrantedMapping Granted(std::uint16_t nId = 7)
{
    GrantedMapping granted;
    granted.nProtocol = MappingProtocol::Pinhole;
    granted.strInternalAddress = kAddress;
    granted.nInternalPort = 8080;
    granted.nExternalPort = 8080;
    granted.nLeaseSeconds = 3600;
    granted.nLeaseAsked = 3600;
    granted.strRouterHost = "2001:db8::1";
    granted.nRouterPort = 5000;
    granted.at = PinholeGrant{"/ctl/IPv6FC", kFirewallServiceType, nId};
    return granted;
}

PinholeDescription Found()
{
    PinholeDescription description;
    description.nOutcome = PinholeDescription::Outcome::Found;
    description.target = Firewall();
    return description;
}

PinholeReply Status(const char* pszEnabled, const char* pszAllowed)
{
    PinholeReply reply;
    if (pszEnabled)
        reply.firewallEnabled = pszEnabled;
    if (pszAllowed)
        reply.inboundAllowed = pszAllowed;
    return reply;
}

PinholeReply Added(const char* pszId)
{
    PinholeReply reply;
    if (pszId)
        reply.uniqueId = pszId;
    return reply;
}

PinholeReply Fault(int nCode, const char* pszDescription = "")
{
    PinholeReply reply;
    reply.error.nCode = nCode;
    reply.error.strDescription = pszDescription;
    return reply;
}

std::string ErrorLine(int nCode, const char* pszDescription = "")
{
    return Log(FormatRouterError(UpnpError{nCode, pszDescription}, ErrorContext::Pinhole));
}

const PinholeActions kNone;

class PinholeChainTest : public testing::Test {
protected:
    // A map up to its status request, which has gone out.
    void MapToStatus(const MappingRequest& request = Request())
    {
        m_chain.Map(request);
        EXPECT_EQ(m_chain.Step(), PinholeStep::Search);
        m_chain.Describe();
        EXPECT_EQ(Said(m_chain.OnDescription(Found())), (Lines{"service found", "send: FirewallStatus"}));
        EXPECT_EQ(Said(m_chain.OnRequestSent()), (Lines{Log(LogText::kFirewallStatusRequested)}));
    }
    // A map up to its add, which has gone out.
    void MapToAdd(const MappingRequest& request = Request())
    {
        MapToStatus(request);
        EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status("1", "1"))),
                  (Lines{"send: AddPinhole"}));
        EXPECT_EQ(Said(m_chain.OnRequestSent()), (Lines{Log(LogText::kPinholeRequested)}));
    }
    void ExpectEnded()
    {
        EXPECT_EQ(m_chain.Mode(), CommandMode::None);
        EXPECT_EQ(m_chain.Step(), PinholeStep::Idle);
        EXPECT_TRUE(m_chain.OnClosed("Device Closed Port.").empty()) << "nothing follows the end";
        EXPECT_TRUE(m_chain.OnFailed(true).empty());
    }

    CPinholeChain m_chain;
};
} // namespace

TEST(PinholeLeaseTest, APermanentMapAndOneLongerThanADayAskForADay)
{
    EXPECT_EQ(CPinholeChain::LeaseAsked(0), 86400u);
    EXPECT_EQ(CPinholeChain::LeaseAsked(3600), 3600u);
    EXPECT_EQ(CPinholeChain::LeaseAsked(86400), 86400u);
    EXPECT_EQ(CPinholeChain::LeaseAsked(604800), 86400u);
}

// The requests are the builders' bytes for the router the description named, from the
// address the pinhole is for, with the lease the firewall grants at most.
TEST_F(PinholeChainTest, AMapAsksTheStatusThenOpensThePinholeAndKeepsItsId)
{
    m_chain.Map(Request());
    m_chain.Describe();
    const PinholeActions status = m_chain.OnDescription(Found());
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].strText, BuildGetFirewallStatus(Firewall(), false));
    EXPECT_EQ(RequestKindOf(status[1].nStep), FirewallStatusRequest);
    m_chain.OnRequestSent();

    const PinholeActions add = m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status("1", "1"));
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].strText, BuildAddPinhole(Firewall(), kAddress, 8080, true, 86400, false));
    EXPECT_EQ(m_chain.Step(), PinholeStep::AddPinhole);
    m_chain.OnRequestSent();

    const PinholeActions opened = m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Added("7"));
    Lines expected{Log(CString(LogText::kPinholeOpened) + "7).")};
    for (const CString& line : LeaseLines(86400, 0, CString()))
        expected.push_back(Log(line));
    expected.push_back(std::string("remember: ") + kRouter + " " + kAddress + " 8080/tcp id 7 for 86400");
    expected.push_back("granted: id 7 for 86400");
    expected.push_back("end: success");
    EXPECT_EQ(Said(opened), expected);

    const GrantedMapping& granted = opened[opened.size() - 2].granted;
    EXPECT_EQ(granted.nProtocol, MappingProtocol::Pinhole);
    EXPECT_EQ(granted.strInternalAddress, kAddress);
    EXPECT_EQ(granted.nInternalPort, 8080u);
    EXPECT_EQ(granted.nExternalPort, 8080u);
    EXPECT_EQ(granted.nLeaseAsked, 0u);
    EXPECT_EQ(granted.strRouterHost, "2001:db8::1");
    EXPECT_EQ(granted.nRouterPort, 5000u);
    ASSERT_NE(granted.Pinhole(), nullptr);
    EXPECT_EQ(granted.Pinhole()->strControlUrl, "/ctl/IPv6FC");
    EXPECT_EQ(granted.Pinhole()->strServiceType, kFirewallServiceType);
    ExpectEnded();
}

// What the status and the add say decides the map: a firewall that is off lets the port
// in already; one that opens no pinholes, a refusal, or an ID that cannot be named again
// ends it.
TEST_F(PinholeChainTest, AMapEndsAsTheFirewallSays)
{
    const std::string off = Log(CString(LogText::kFirewallOff) + "8080" + LogText::kFirewallOffEnd);
    const struct {
        const char* pszCase;
        bool bAtAdd;
        ReplyVerdict nVerdict;
        PinholeReply reply;
        Lines expected;
    } cases[] = {
        {"firewall off", false, ReplyVerdict::FirewallAnswered, Status("0", "0"), {off, "end: success"}},
        {"no inbound pinholes", false, ReplyVerdict::FirewallAnswered, Status("1", "0"),
         {Log(LogText::kNoPinholesAllowed), "end: failure"}},
        {"status refused", false, ReplyVerdict::FirewallRefused, Fault(606, "Action not authorized"),
         {Log(LogText::kFirewallStatusFailed), ErrorLine(606, "Action not authorized"), "end: failure"}},
        {"add refused with a fault", true, ReplyVerdict::FirewallRefused, Fault(702),
         {Log(LogText::kPinholeFailed), ErrorLine(702), "end: failure"}},
        {"add refused as no such entry, which a map has no record of", true, ReplyVerdict::FirewallRefused,
         Fault(704), {Log(LogText::kPinholeFailed), ErrorLine(704), "end: failure"}},
        {"add refused by its HTTP status alone", true, ReplyVerdict::FirewallRefused,
         [] {
             PinholeReply reply;
             reply.strStatusLine = "HTTP 503: the router is busy.";
             return reply;
         }(),
         {Log(LogText::kPinholeFailed), "log: HTTP 503: the router is busy.", "end: failure"}},
        {"add refused in M-POST form too", true, ReplyVerdict::RefusedMPost, PinholeReply{},
         {Log(LogText::kPinholeFailed), "end: failure"}},
        {"no ID", true, ReplyVerdict::FirewallAnswered, Added(nullptr), {Log(LogText::kPinholeFailed), "end: failure"}},
        {"empty ID", true, ReplyVerdict::FirewallAnswered, Added(""), {Log(LogText::kPinholeFailed), "end: failure"}},
        {"ID beyond 2 bytes", true, ReplyVerdict::FirewallAnswered, Added("65536"),
         {Log(LogText::kPinholeFailed), "end: failure"}},
        {"ID with a tail", true, ReplyVerdict::FirewallAnswered, Added("12x"),
         {Log(LogText::kPinholeFailed), "end: failure"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszCase);
        if (test.bAtAdd)
            MapToAdd();
        else
            MapToStatus();
        EXPECT_EQ(Said(m_chain.OnVerdict(test.nVerdict, test.reply)), test.expected);
        ExpectEnded();
    }
}

// A status that names neither value opens the pinhole: a firewall that does not say it
// refuses is asked.
TEST_F(PinholeChainTest, AStatusWithoutItsValuesGoesOnToTheAdd)
{
    MapToStatus();
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status(nullptr, nullptr))),
              (Lines{"send: AddPinhole"}));
}

TEST_F(PinholeChainTest, ADescriptionWithoutTheFirewallEndsTheMap)
{
    PinholeDescription none;
    none.nOutcome = PinholeDescription::Outcome::NoFirewall;
    none.strLine = LogText::kNoFirewallService;
    PinholeDescription elsewhere;
    elsewhere.nOutcome = PinholeDescription::Outcome::Elsewhere;
    const struct {
        PinholeDescription description;
        Lines expected;
    } cases[] = {
        {none, {Log(LogText::kNoFirewallService), "end: failure"}},
        {elsewhere, {"end: failure"}},
    };
    for (const auto& test : cases) {
        m_chain.Map(Request());
        m_chain.Describe();
        EXPECT_EQ(Said(m_chain.OnDescription(test.description)), test.expected);
        ExpectEnded();
    }
}

// A renewal goes to the router that opened the pinhole and says nothing as it goes out.
TEST_F(PinholeChainTest, ARenewalUpdatesThePinholeAtItsRouter)
{
    const PinholeActions update = m_chain.Renew(Request(3600), Granted());
    EXPECT_EQ(Said(update), (Lines{std::string("aim: 2001:db8::1 5000 /ctl/IPv6FC ") + kFirewallServiceType,
                                   "send: UpdatePinhole"}));
    EXPECT_EQ(update[1].strText, BuildUpdatePinhole(Firewall(), "7", 3600, false));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());

    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, PinholeReply{})),
              (Lines{Log(FormatLeaseRenewed(3600)),
                     std::string("remember: ") + kRouter + " " + kAddress + " 8080/tcp id 7 for 3600",
                     "granted: id 7 for 3600", "end: success"}));
    ExpectEnded();
}

// 704 to the update: the router lost the pinhole (it restarted, say), so it is opened anew
// under a new ID; any other refusal fails the renewal, and a lost pinhole is forgotten.
TEST_F(PinholeChainTest, ARenewalOfAPinholeTheRouterLostOpensItAnew)
{
    const std::string forget = std::string("forget: ") + kRouter + " 8080/tcp";
    m_chain.Renew(Request(3600), Granted());
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallRefused, Fault(704))),
              (Lines{Log(LogText::kMappingLost), forget, "send: AddPinhole"}));
    EXPECT_EQ(m_chain.Step(), PinholeStep::AddPinhole);
    EXPECT_TRUE(m_chain.OnRequestSent().empty()) << "a renewal's add says no line as it goes out";
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Added("9"))),
              (Lines{Log(FormatLeaseRenewed(3600)),
                     std::string("remember: ") + kRouter + " " + kAddress + " 8080/tcp id 9 for 3600",
                     "granted: id 9 for 3600", "end: success"}));
    ExpectEnded();

    const struct {
        const char* pszCase;
        bool bAtAdd;
        PinholeReply reply;
        Lines expected;
    } failures[] = {
        {"update refused", false, Fault(606), {ErrorLine(606), Log(LogText::kRenewalFailed), "end: failure"}},
        {"update refused by its status", false,
         [] {
             PinholeReply reply;
             reply.strStatusLine = "HTTP 500.";
             return reply;
         }(),
         {"log: HTTP 500.", Log(LogText::kRenewalFailed), "end: failure"}},
        {"the add anew refused", true, Fault(704),
         {ErrorLine(704), forget, Log(LogText::kRenewalFailed), "end: failure"}},
    };
    for (const auto& test : failures) {
        SCOPED_TRACE(test.pszCase);
        m_chain.Renew(Request(3600), Granted());
        m_chain.OnRequestSent();
        if (test.bAtAdd) {
            m_chain.OnVerdict(ReplyVerdict::FirewallRefused, Fault(704));
            m_chain.OnRequestSent();
        }
        EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallRefused, test.reply)), test.expected);
        ExpectEnded();
    }
}

// An unmap finds the pinhole in the ledger by address, port and protocol and closes it by
// its ID at the router the ledger names; a release does the same from its grant.
TEST_F(PinholeChainTest, AClosePicksThePinholeFromTheLedgerAndForgetsIt)
{
    PinholeRecord kept;
    kept.strRouter = kRouter;
    kept.strInternal = kAddress;
    kept.nPort = 8080;
    kept.nPinholeId = 7;
    PinholeRecord otherPort = kept;
    otherPort.nPort = 8081;
    otherPort.nPinholeId = 8;
    PinholeRecord otherAddress = kept;
    otherAddress.strInternal = "2001:db8::3";
    otherAddress.nPinholeId = 9;
    PinholeRecord udp = kept;
    udp.bTcp = false;
    udp.nPinholeId = 10;

    const PinholeActions close = m_chain.Unmap(Request(), {otherPort, kept, otherAddress, udp});
    EXPECT_EQ(Said(close), (Lines{std::string("aim: 2001:db8::1 5000 /ctl/IPv6FC ") + kFirewallServiceType,
                                  "first: " + std::string(LogText::kPinholeAt) + "[2001:db8::1]:5000/ctl/IPv6FC",
                                  "send: DeletePinhole"}));
    EXPECT_EQ(close[2].strText, BuildDeletePinhole(Firewall(), "7", false));
    EXPECT_EQ(Said(m_chain.OnRequestSent()), (Lines{Log(LogText::kPinholeCloseRequested)}));
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, PinholeReply{})),
              (Lines{Log(LogText::kPinholeClosed), std::string("forget: ") + kRouter + " 8080/tcp", "end: success"}));
    ExpectEnded();

    EXPECT_EQ(Said(m_chain.Unmap(Request(), {otherPort, otherAddress, udp})),
              (Lines{"first: " + std::string(LogText::kNoPinholeKnown) + "8080" + LogText::kNoPinholeKnownEnd,
                     "end: failure"}));
    ExpectEnded();

    const PinholeActions release = m_chain.Release(Request(), Granted(12));
    EXPECT_EQ(Said(release), (Lines{std::string("aim: 2001:db8::1 5000 /ctl/IPv6FC ") + kFirewallServiceType,
                                    "send: DeletePinhole"}));
    EXPECT_EQ(release[1].strText, BuildDeletePinhole(Firewall(), "12", false));
    EXPECT_EQ(Said(m_chain.OnRequestSent()), (Lines{Log(LogText::kPinholeCloseRequested)}));
}

// A close the router refuses keeps the record, unless the router says it holds no such
// pinhole (704): then nothing is left to close.
TEST_F(PinholeChainTest, ARefusedCloseForgetsOnlyAPinholeTheRouterNoLongerHolds)
{
    const std::string forget = std::string("forget: ") + kRouter + " 8080/tcp";
    const struct {
        int nCode;
        Lines expected;
    } cases[] = {
        {606, {Log(LogText::kPinholeCloseFailed), ErrorLine(606), "end: failure"}},
        {704, {Log(LogText::kPinholeCloseFailed), ErrorLine(704), forget, "end: failure"}},
    };
    for (const auto& test : cases) {
        m_chain.Release(Request(), Granted());
        m_chain.OnRequestSent();
        EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallRefused, Fault(test.nCode))), test.expected)
            << test.nCode;
        ExpectEnded();
    }
}

// The check reads the status and says no line; its facts are what the status named, a
// missing FirewallEnabled counting as on and a missing InboundPinholeAllowed as no.
TEST_F(PinholeChainTest, TheSilentCheckReadsTheStatusAsFacts)
{
    const struct {
        const char* pszEnabled;
        const char* pszAllowed;
        const char* pszFacts;
    } cases[] = {
        {"1", "1", "status: enabled 1, inbound 1"},
        {"1", "0", "status: enabled 1, inbound 0"},
        {"0", "0", "status: enabled 0, inbound 0"},
        {nullptr, nullptr, "status: enabled 1, inbound 0"},
        {"0", "1", "status: enabled 0, inbound 1"},
    };
    for (const auto& test : cases) {
        m_chain.Check(kAddress);
        EXPECT_TRUE(m_chain.IsChecking());
        m_chain.Describe();
        EXPECT_EQ(Said(m_chain.OnDescription(Found())), (Lines{"service found", "send: FirewallStatus"}));
        EXPECT_TRUE(m_chain.OnRequestSent().empty()) << "the check says no line";
        EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status(test.pszEnabled, test.pszAllowed))),
                  (Lines{test.pszFacts, "end: success"}));
        EXPECT_FALSE(m_chain.IsChecking());
        ExpectEnded();
    }

    // Whatever ends it, the check ends in silence.
    PinholeDescription none;
    none.nOutcome = PinholeDescription::Outcome::NoFirewall;
    none.strLine = LogText::kNoFirewallService;
    m_chain.Check(kAddress);
    m_chain.Describe();
    EXPECT_EQ(Said(m_chain.OnDescription(none)), (Lines{"end: failure"}));
    m_chain.Check(kAddress);
    m_chain.Describe();
    m_chain.OnDescription(Found());
    m_chain.OnRequestSent();
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallRefused, Fault(606))), (Lines{"end: failure"}));
    m_chain.Check(kAddress);
    m_chain.Describe();
    m_chain.OnDescription(Found());
    EXPECT_EQ(Said(m_chain.OnClosed("Device Closed Port.")), (Lines{"end: failure"}));
}

// A 405 to the POST form: the step's request goes out again as M-POST, with no line of
// its own, and the reply to it is taken as the POST's would be.
TEST_F(PinholeChainTest, EachStepIsSentAgainAsMPost)
{
    MapToStatus();
    PinholeActions again = m_chain.OnResendAsMPost();
    EXPECT_EQ(Said(again), (Lines{"send: FirewallStatus M-POST"}));
    EXPECT_EQ(again[0].strText, BuildGetFirewallStatus(Firewall(), true));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status("1", "1"))), (Lines{"send: AddPinhole"}));
    EXPECT_FALSE(m_chain.OnRequestSent().empty());

    again = m_chain.OnResendAsMPost();
    EXPECT_EQ(Said(again), (Lines{"send: AddPinhole M-POST"}));
    EXPECT_EQ(again[0].strText, BuildAddPinhole(Firewall(), kAddress, 8080, true, 86400, true));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());

    m_chain.Renew(Request(3600), Granted());
    again = m_chain.OnResendAsMPost();
    EXPECT_EQ(Said(again), (Lines{"send: UpdatePinhole M-POST"}));
    EXPECT_EQ(again[0].strText, BuildUpdatePinhole(Firewall(), "7", 3600, true));

    m_chain.Release(Request(), Granted());
    m_chain.OnRequestSent();
    again = m_chain.OnResendAsMPost();
    EXPECT_EQ(Said(again), (Lines{"send: DeletePinhole M-POST"}));
    EXPECT_EQ(again[0].strText, BuildDeletePinhole(Firewall(), "7", true));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());
    EXPECT_EQ(Said(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, PinholeReply{})),
              (Lines{Log(LogText::kPinholeClosed), std::string("forget: ") + kRouter + " 8080/tcp", "end: success"}));

    // The description has no M-POST form.
    m_chain.Map(Request());
    m_chain.Describe();
    EXPECT_TRUE(m_chain.OnResendAsMPost().empty());
}

// The device closing or the exchange failing ends the command at any step; a renewal says
// it failed, except when its reply was malformed (the exchange said so already).
TEST_F(PinholeChainTest, AClosedOrFailedExchangeEndsEveryStep)
{
    enum class Start { MapDescribe, MapStatus, MapAdd, Renew, RenewAdd, Unmap, Release, Check };
    const std::string closed = "log: Device Closed Port.";
    const std::string renewalFailed = Log(LogText::kRenewalFailed);
    const struct {
        const char* pszCase;
        Start nStart;
        Lines closedLines;
        Lines connectionLines;
    } cases[] = {
        {"map's description", Start::MapDescribe, {closed, "end: failure"}, {"end: failure"}},
        {"map's status", Start::MapStatus, {closed, "end: failure"}, {"end: failure"}},
        {"map's add", Start::MapAdd, {closed, "end: failure"}, {"end: failure"}},
        {"renewal's update", Start::Renew, {closed, renewalFailed, "end: failure"}, {renewalFailed, "end: failure"}},
        {"renewal's add anew", Start::RenewAdd, {closed, renewalFailed, "end: failure"},
         {renewalFailed, "end: failure"}},
        {"unmap's delete", Start::Unmap, {closed, "end: failure"}, {"end: failure"}},
        {"release's delete", Start::Release, {closed, "end: failure"}, {"end: failure"}},
        {"check's status", Start::Check, {"end: failure"}, {"end: failure"}},
    };
    PinholeRecord kept;
    kept.strRouter = kRouter;
    kept.strInternal = kAddress;
    kept.nPort = 8080;
    kept.nPinholeId = 7;
    const auto start = [&](Start nStart) {
        switch (nStart) {
        case Start::MapDescribe:
            m_chain.Map(Request());
            m_chain.Describe();
            return;
        case Start::MapStatus: MapToStatus(); return;
        case Start::MapAdd: MapToAdd(); return;
        case Start::Renew: m_chain.Renew(Request(3600), Granted()); return;
        case Start::RenewAdd:
            m_chain.Renew(Request(3600), Granted());
            m_chain.OnVerdict(ReplyVerdict::FirewallRefused, Fault(704));
            return;
        case Start::Unmap: m_chain.Unmap(Request(), {kept}); return;
        case Start::Release: m_chain.Release(Request(), Granted()); return;
        case Start::Check:
            m_chain.Check(kAddress);
            m_chain.Describe();
            m_chain.OnDescription(Found());
            return;
        }
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszCase);
        start(test.nStart);
        EXPECT_EQ(Said(m_chain.OnClosed("Device Closed Port.")), test.closedLines);
        ExpectEnded();
        start(test.nStart);
        EXPECT_EQ(Said(m_chain.OnFailed(true)), test.connectionLines);
        ExpectEnded();
        start(test.nStart);
        EXPECT_EQ(Said(m_chain.OnFailed(false)), (Lines{"end: failure"}));
        ExpectEnded();
    }
}

// A request whose send fails at once has ended the command within the send: the add's and
// the close's lines then stay unsaid, while the status request's line still follows, as it
// always has.
TEST_F(PinholeChainTest, ASendThatFailsAtOnceLeavesOnlyTheStatusLine)
{
    m_chain.Map(Request());
    m_chain.Describe();
    m_chain.OnDescription(Found());
    EXPECT_EQ(Said(m_chain.OnFailed(true)), (Lines{"end: failure"}));
    EXPECT_EQ(Said(m_chain.OnRequestSent()), (Lines{Log(LogText::kFirewallStatusRequested)}));

    MapToStatus();
    m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Status("1", "1"));
    EXPECT_EQ(Said(m_chain.OnFailed(true)), (Lines{"end: failure"}));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());

    m_chain.Release(Request(), Granted());
    EXPECT_EQ(Said(m_chain.OnFailed(true)), (Lines{"end: failure"}));
    EXPECT_TRUE(m_chain.OnRequestSent().empty());
}

// Nothing comes of a reply or a resend once the command ended, nor before a request.
TEST_F(PinholeChainTest, EventsOutsideACommandDoNothing)
{
    EXPECT_TRUE(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Added("7")).empty());
    EXPECT_TRUE(m_chain.OnResendAsMPost().empty());
    EXPECT_TRUE(m_chain.OnDescription(Found()).empty());
    m_chain.Map(Request());
    EXPECT_TRUE(m_chain.OnDescription(Found()).empty()) << "no description was asked for yet";
    EXPECT_TRUE(m_chain.OnVerdict(ReplyVerdict::FirewallAnswered, Added("7")).empty());
    m_chain.Stop();
    EXPECT_EQ(m_chain.Mode(), CommandMode::None);
    m_chain.Describe();
    EXPECT_EQ(m_chain.Step(), PinholeStep::Idle);
}
