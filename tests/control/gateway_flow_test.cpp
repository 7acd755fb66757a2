// The PCP and NAT-PMP flow on its own: each event goes in (a command, what the state file
// holds, the socket opened, a datagram from its sender) and the actions that come out are
// checked, as lines a test can read. No socket, no timer, no state file.
#include "control/gateway_flow.h"

#include "control/log_texts.h"
#include "protocol/lease_words.h"
#include "tests/support/scripted_gateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

constexpr unsigned kGatewayPort = 5351;
constexpr std::int64_t kNow = 1700000000; // the ledger's time
constexpr std::int64_t kSteady = 50000;   // this PC's steady seconds
constexpr std::uint32_t kEpoch = 1200;
constexpr std::uint32_t kExternal = 0xCB007105; // 203.0.113.5
const PcpNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const PcpNonce kEarlierNonce{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

CSocketAddress Address(const char* pszText, unsigned nPort = 0)
{
    return *CSocketAddress::Parse(pszText, nPort);
}

GatewayLead Lead(MappingProtocol nProtocol)
{
    GatewayLead lead;
    lead.nProtocol = nProtocol;
    lead.gatewayAddress = Address("10.0.0.1", kGatewayPort);
    lead.clientAddress = Address("10.0.0.2");
    lead.nEpoch = kEpoch;
    if (nProtocol == MappingProtocol::NatPmp)
        lead.externalAddress = Address("203.0.113.5");
    return lead;
}

MappingRequest Request(unsigned nLease = 7200)
{
    MappingRequest request;
    request.nPort = 8499;
    request.nLeaseSeconds = nLease;
    return request;
}

PcpMappingRecord Record(const PcpNonce& nonce, std::uint16_t nExternalPort, std::int64_t nExpiry)
{
    PcpMappingRecord record;
    record.strGateway = "10.0.0.1";
    record.strInternal = "10.0.0.2";
    record.nPort = 8499;
    record.nonce = nonce;
    record.nExternalPort = nExternalPort;
    record.nExpiry = nExpiry;
    return record;
}

std::string Text(const CString& text)
{
    return text.str();
}

// Each action as one line; an expiry relative to kNow. A datagram is checked apart.
std::string Line(const GatewayAction& action)
{
    using Kind = GatewayAction::Kind;
    const PcpMappingRecord& record = action.record;
    const std::string key = record.strGateway + " " + std::to_string(record.nPort) + (record.bTcp ? " TCP" : " UDP");
    switch (action.nKind) {
    case Kind::Log:
        return "log " + Text(action.strText);
    case Kind::StartLog:
        return "first " + Text(action.strText);
    case Kind::RouterFound:
        return "router found";
    case Kind::RequestSent:
        return "request sent";
    case Kind::FindRecord:
        return "find " + key + (action.bByPublicPort ? " by public port" : "");
    case Kind::ReadRecords:
        return "read records";
    case Kind::OpenSocket:
        return "open " + Text(action.address.ToString());
    case Kind::StartRepeats:
        return std::string("repeat ") + (action.nProtocol == MappingProtocol::Pcp ? "PCP" : "NAT-PMP") + " to " +
               Text(action.address.ToString()) + ":" + std::to_string(action.address.GetPort());
    case Kind::StopRepeats:
        return "stop repeats";
    case Kind::CloseSocket:
        return "close";
    case Kind::PutRecord:
        return "put " + key + " for " + record.strInternal + " external " + std::to_string(record.nExternalPort) +
               " expiry +" + std::to_string(record.nExpiry - kNow) + (record.nonce == kNonce ? "" : " earlier nonce");
    case Kind::ForgetRecord:
        return "forget " + key;
    case Kind::Granted:
        return "granted " + std::to_string(action.granted.nExternalPort) + " for " +
               std::to_string(action.granted.nLeaseSeconds);
    case Kind::Ended:
        return action.bSucceeded ? "ended ok" : "ended failed";
    }
    return "?";
}

Lines LinesOf(const GatewayActions& actions)
{
    Lines lines;
    for (const GatewayAction& action : actions)
        lines.push_back(Line(action));
    return lines;
}

std::string LogLine(const char* pszText)
{
    return std::string("log ") + pszText;
}

class GatewayFlowTest : public testing::Test {
protected:
    // Starts a map and answers its asks: no record known, the socket opened. The request
    // sent is kept.
    Lines StartMap(MappingProtocol nProtocol, const MappingRequest& request = Request(),
                   const std::optional<PcpMappingRecord>& known = std::nullopt)
    {
        m_flow.SetLead(Lead(nProtocol));
        Lines lines = LinesOf(m_flow.Map(request, RouterReach{}, kGatewayPort));
        if (nProtocol == MappingProtocol::Pcp)
            Append(lines, m_flow.OnRecordFound(known));
        Append(lines, m_flow.OnSocketOpened(true, kNow));
        return lines;
    }

    void Append(Lines& lines, const GatewayActions& actions)
    {
        for (const GatewayAction& action : actions) {
            lines.push_back(Line(action));
            if (action.nKind == GatewayAction::Kind::StartRepeats)
                m_sent = action.datagram;
        }
    }

    // A datagram from the gateway itself, arrived at kSteady.
    Lines Reply(const Bytes& datagram, std::int64_t nLedgerNow = kNow + 1)
    {
        Lines lines;
        Append(lines, m_flow.OnDatagram(datagram, Address("10.0.0.1", kGatewayPort), kSteady, nLedgerNow));
        return lines;
    }

    PcpMapRequest SentPcp(std::uint16_t nSuggested, std::uint32_t nLifetime, const PcpNonce& nonce = kNonce) const
    {
        PcpMapRequest request;
        request.nonce = nonce;
        request.nInternalPort = 8499;
        request.nSuggestedExternalPort = nSuggested;
        request.suggestedExternalAddress = NoPreferredAddress(true);
        request.nLifetime = nLifetime;
        request.clientAddress = Address("10.0.0.2").GetMappedIPv6();
        return request;
    }

    CGatewayFlow m_flow{[] { return kNonce; }};
    Bytes m_sent;
};
} // namespace

TEST_F(GatewayFlowTest, MapsOverPcpWithTheRecordWrittenAheadAndConfirmed)
{
    const Lines expected = {
        "log " + Text(CString(LogText::kGatewayRespondedPcp) + "10.0.0.1"),
        "router found",
        "find 10.0.0.1 8499 TCP",
        "request sent",
        "open 0.0.0.0",
        "repeat PCP to 10.0.0.1:5351",
        "put 10.0.0.1 8499 TCP for 10.0.0.2 external 8499 expiry +7200",
        LogLine(LogText::kAddRequested),
    };
    EXPECT_EQ(StartMap(MappingProtocol::Pcp), expected);
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 7200)));

    // Answered a second later with the lease asked for: the record written ahead stands.
    const GatewayActions granted =
        m_flow.OnDatagram(PcpReplyTo(m_sent, 0, 7200, kEpoch, 8499, kExternal), Address("10.0.0.1", kGatewayPort),
                          kSteady, kNow + 1);
    Lines replyExpected = {
        "stop repeats",
        LogLine(LogText::kMappingAdded),
        "log " + Text(CString(LogText::kExternalAddress) + "203.0.113.5"),
        "log " + Text(CString(LogText::kExternalPort) + "8499"),
        "log " + Text(CString(LogText::kLeaseDuration) + "7200"),
    };
    for (const CString& line : LeaseLines(7200, 7200, CString()))
        replyExpected.push_back("log " + Text(line));
    replyExpected.insert(replyExpected.end(), {"granted 8499 for 7200", "close", "ended ok"});
    EXPECT_EQ(LinesOf(granted), replyExpected);

    const GrantedMapping& grant = granted[granted.size() - 3].granted;
    EXPECT_EQ(grant.nProtocol, MappingProtocol::Pcp);
    EXPECT_EQ(grant.strRouterHost, "10.0.0.1");
    EXPECT_EQ(grant.nRouterPort, kGatewayPort);
    EXPECT_EQ(grant.strInternalAddress, "10.0.0.2");
    ASSERT_NE(grant.Gateway(), nullptr);
    EXPECT_EQ(grant.Gateway()->nonce, kNonce);
    EXPECT_EQ(grant.Gateway()->nEpoch, kEpoch);
    EXPECT_EQ(grant.Gateway()->nEpochSeenAt, kSteady);
    EXPECT_EQ(m_flow.Mode(), CommandMode::None);
    // A repeat of the answer after the end is no answer.
    EXPECT_TRUE(Reply(PcpReplyTo(m_sent, 0, 7200, kEpoch, 8499, kExternal)).empty());
}

// NAT-PMP has no nonce and nothing in the state file; the external address is the one the
// probe heard.
TEST_F(GatewayFlowTest, MapsOverNatPmpWithoutTheStateFile)
{
    const Lines expected = {
        "log " + Text(CString(LogText::kGatewayRespondedNatPmp) + "10.0.0.1"),
        "router found",
        "request sent",
        "open 0.0.0.0",
        "repeat NAT-PMP to 10.0.0.1:5351",
        LogLine(LogText::kAddRequested),
    };
    EXPECT_EQ(StartMap(MappingProtocol::NatPmp), expected);
    NatPmpMapRequest sent;
    sent.nInternalPort = 8499;
    sent.nSuggestedExternalPort = 8499;
    sent.nLifetime = 7200;
    EXPECT_EQ(m_sent, BuildNatPmpMapRequest(sent));

    const Lines reply = Reply(NatPmpMapReplyTo(m_sent, 0, kEpoch, 8499, 3600));
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[2], "log " + Text(CString(LogText::kExternalAddress) + "203.0.113.5"));
    EXPECT_EQ(Lines(reply.end() - 3, reply.end()), (Lines{"granted 8499 for 3600", "close", "ended ok"}));
    for (const std::string& line : reply)
        EXPECT_EQ(line.find("put"), std::string::npos) << line;
}

// A refusal ends the map with the gateway's words, and the state file gets back what it
// held: here nothing, so the record written ahead goes.
TEST_F(GatewayFlowTest, ARefusalEndsTheMapAndPutsTheStateFileBack)
{
    const struct {
        const char* pszName;
        MappingProtocol nProtocol;
        Bytes (*reply)(const Bytes& sent);
        CString errorLine;
        // A success that made nothing stops the repeats before its lines.
        bool bGranted;
    } cases[] = {
        {"PCP NOT_AUTHORIZED", MappingProtocol::Pcp, [](const Bytes& sent) { return PcpReplyTo(sent, 2, 0, kEpoch); },
         FormatPcpError(2), false},
        {"NAT-PMP only", MappingProtocol::Pcp, [](const Bytes& sent) { return NatPmpRefusalOf(sent, kEpoch); },
         FormatPcpError(1), false},
        {"PCP no time", MappingProtocol::Pcp,
         [](const Bytes& sent) { return PcpReplyTo(sent, 0, 0, kEpoch, 8499, kExternal); }, LogText::kGrantedNoTime,
         true},
        {"PCP no port", MappingProtocol::Pcp,
         [](const Bytes& sent) { return PcpReplyTo(sent, 0, 7200, kEpoch, 0, kExternal); }, LogText::kGrantedNoPort,
         true},
        {"NAT-PMP refused", MappingProtocol::NatPmp,
         [](const Bytes& sent) { return NatPmpMapReplyTo(sent, 2, kEpoch, 0, 0); }, FormatNatPmpError(2), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        StartMap(test.nProtocol);
        Lines expected;
        if (test.bGranted)
            expected.push_back("stop repeats");
        expected.insert(expected.end(), {LogLine(LogText::kMappingFailed), "log " + Text(test.errorLine)});
        if (test.nProtocol == MappingProtocol::Pcp)
            expected.push_back("forget 10.0.0.1 8499 TCP");
        if (!test.bGranted)
            expected.push_back("stop repeats");
        expected.insert(expected.end(), {"close", "ended failed"});
        EXPECT_EQ(Reply(test.reply(m_sent)), expected);
    }
}

// CANNOT_PROVIDE_EXTERNAL: without --any-port the map ends with the front end's hint; with
// it the map is asked again with no port suggested, and the port granted is recorded.
TEST_F(GatewayFlowTest, APortHeldEndsTheMapOrAsksAgainForAnyPort)
{
    MappingRequest request = Request();
    request.strConflictHint = "Use --any-port.";
    StartMap(MappingProtocol::Pcp, request);
    EXPECT_EQ(Reply(PcpReplyTo(m_sent, kPcpCannotProvideExternal, 0, kEpoch)),
              (Lines{LogLine(LogText::kMappingFailed), "log " + Text(FormatPcpError(kPcpCannotProvideExternal)),
                     "log Use --any-port.", "forget 10.0.0.1 8499 TCP", "stop repeats", "close", "ended failed"}));

    request.bAnyPort = true;
    StartMap(MappingProtocol::Pcp, request);
    EXPECT_EQ(Reply(PcpReplyTo(m_sent, kPcpCannotProvideExternal, 0, kEpoch)),
              (Lines{"stop repeats", LogLine(LogText::kRouterChoosesPort), "request sent",
                     "repeat PCP to 10.0.0.1:5351", LogLine(LogText::kAddRequested)}));
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(0, 7200)));
    // The port the gateway chose is said, and kept in the record in place of the one written ahead.
    const Lines granted = Reply(PcpReplyTo(m_sent, 0, 7200, kEpoch, 40000, kExternal));
    const auto has = [&](const std::string& line) {
        return std::find(granted.begin(), granted.end(), line) != granted.end();
    };
    EXPECT_TRUE(has("log " + Text(CString(LogText::kRouterChoseExternalPort) + "40000; port 8499 was taken.")));
    EXPECT_TRUE(has("put 10.0.0.1 8499 TCP for 10.0.0.2 external 40000 expiry +7201"));
    EXPECT_TRUE(has("granted 40000 for 7200"));
}

// An unmap over PCP needs the nonce the state file kept; the record goes ahead of the
// answer, which confirms it. Over NAT-PMP the delete needs nothing kept.
TEST_F(GatewayFlowTest, UnmapsWithTheNonceTheStateFileKept)
{
    m_flow.SetLead(Lead(MappingProtocol::Pcp));
    EXPECT_EQ(LinesOf(m_flow.Unmap(8499, true)),
              (Lines{"log " + Text(CString(LogText::kGatewayRespondedPcp) + "10.0.0.1"), "router found",
                     "find 10.0.0.1 8499 TCP by public port"}));
    Lines lines;
    Append(lines, m_flow.OnRecordFound(Record(kEarlierNonce, 8499, kNow + 100)));
    Append(lines, m_flow.OnSocketOpened(true, kNow));
    EXPECT_EQ(lines, (Lines{"request sent", "open 0.0.0.0", "repeat PCP to 10.0.0.1:5351", "forget 10.0.0.1 8499 TCP",
                            LogLine(LogText::kDeleteRequested)}));
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 0, kEarlierNonce)));
    EXPECT_EQ(Reply(PcpReplyTo(m_sent, 0, 0, kEpoch)),
              (Lines{"stop repeats", LogLine(LogText::kOldMappingDeleted), "close", "ended ok"}));

    // Nothing known, or known for an IPv6 address: nothing is sent.
    for (const auto& known : {std::optional<PcpMappingRecord>(), [] {
             PcpMappingRecord record = Record(kEarlierNonce, 8499, kNow + 100);
             record.strInternal = "2001:db8::2";
             return std::optional<PcpMappingRecord>(record);
         }()}) {
        m_flow.Unmap(8499, true);
        EXPECT_EQ(LinesOf(m_flow.OnRecordFound(known)),
                  (Lines{"log " + Text(LogText::kNoPcpMappingKnown + CString("8499") + LogText::kNoPcpMappingKnownEnd),
                         "ended failed"}));
    }

    // Found by its public port, the delete names the local port the record holds, and forgets its record.
    m_flow.Unmap(8081, true);
    PcpMappingRecord moved = Record(kEarlierNonce, 8081, kNow + 100);
    moved.nPort = 8000;
    lines = LinesOf(m_flow.OnRecordFound(moved));
    Append(lines, m_flow.OnSocketOpened(true, kNow));
    EXPECT_EQ(lines, (Lines{"request sent", "open 0.0.0.0", "repeat PCP to 10.0.0.1:5351", "forget 10.0.0.1 8000 TCP",
                            LogLine(LogText::kDeleteRequested)}));
    PcpMapRequest movedRequest = SentPcp(8081, 0, kEarlierNonce);
    movedRequest.nInternalPort = 8000;
    EXPECT_EQ(m_sent, BuildPcpMapRequest(movedRequest));
    m_flow.Abandon();
    // Its local port is not its name: nothing is sent, over PCP or NAT-PMP.
    m_flow.Unmap(8000, true);
    EXPECT_EQ(LinesOf(m_flow.OnRecordFound(moved)),
              (Lines{"log Port 8000 Is the Local Port of Public Port 8081; Unmap 8081 to Remove It.", "ended failed"}));

    m_flow.SetLead(Lead(MappingProtocol::NatPmp));
    lines = LinesOf(m_flow.Unmap(8499, false));
    Append(lines, m_flow.OnSocketOpened(true, kNow));
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              (Lines{"request sent", "open 0.0.0.0", "repeat NAT-PMP to 10.0.0.1:5351",
                     LogLine(LogText::kDeleteRequested)}));
    NatPmpMapRequest sent;
    sent.bTcp = false;
    sent.nInternalPort = 8499;
    EXPECT_EQ(m_sent, BuildNatPmpMapRequest(sent));
}

// At a PCP gateway that speaks NAT-PMP too, what PCP cannot remove for want of a nonce goes
// over NAT-PMP: one port without a record, or port 0 for every mapping of this PC. At a
// NAT-PMP gateway port 0 is that delete as well.
TEST_F(GatewayFlowTest, WhatHasNoRecordIsRemovedOverNatPmp)
{
    GatewayLead both = Lead(MappingProtocol::Pcp);
    both.bNatPmpToo = true;
    const std::string removing = LogLine(LogText::kNoPcpMappingKnown) + "8499" + LogText::kRemovingOverNatPmpEnd;
    const struct {
        const char* pszName;
        GatewayLead lead;
        unsigned nPort;
        bool bTcp;
        // The lines up to the request: the state file asked first, or not.
        Lines before;
    } cases[] = {
        {"one port without a record", both, 8499, true, {"find 10.0.0.1 8499 TCP by public port", removing}},
        {"every TCP mapping", both, 0, true, {LogLine(LogText::kRemovingEveryNatPmp) + "TCP..."}},
        {"every UDP mapping at a NAT-PMP gateway", Lead(MappingProtocol::NatPmp), 0, false,
         {LogLine(LogText::kRemovingEveryNatPmp) + "UDP..."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        m_flow.SetLead(test.lead);
        Lines lines = LinesOf(m_flow.Unmap(test.nPort, test.bTcp));
        lines.erase(lines.begin(), lines.begin() + 2);
        Append(lines, m_flow.OnRecordFound(std::nullopt));
        Append(lines, m_flow.OnSocketOpened(true, kNow));
        Lines expected = test.before;
        expected.insert(expected.end(), {"request sent", "open 0.0.0.0", "repeat NAT-PMP to 10.0.0.1:5351",
                                         LogLine(LogText::kDeleteRequested)});
        EXPECT_EQ(lines, expected);
        NatPmpMapRequest sent;
        sent.bTcp = test.bTcp;
        sent.nInternalPort = static_cast<std::uint16_t>(test.nPort);
        EXPECT_EQ(m_sent, BuildNatPmpMapRequest(sent));
        // Nothing recorded to forget.
        EXPECT_EQ(Reply(NatPmpMapReplyTo(m_sent, 0, kEpoch, 0, 0)),
                  (Lines{"stop repeats", LogLine(LogText::kOldMappingDeleted), "close", "ended ok"}));
        // The lead stays PCP for the commands after it.
        EXPECT_EQ(m_flow.Lead().nProtocol, test.lead.nProtocol);
    }
}

// A map whose nonce the state file cannot keep would stay until its lease ends: at a gateway
// that speaks NAT-PMP too it is made over NAT-PMP instead, and the command that removes it
// is named. A gateway of PCP alone is not asked about the state file.
TEST_F(GatewayFlowTest, AMapWithoutARecordGoesOverNatPmpWhereTheGatewaySpeaksIt)
{
    m_flow.SetUnmapCommand("velmora-cli unmap");
    GatewayLead both = Lead(MappingProtocol::Pcp);
    both.bNatPmpToo = true;
    m_flow.SetLead(both);
    MappingRequest request = Request();
    request.bTcp = false;
    GatewayActions asked = m_flow.Map(request, RouterReach{}, kGatewayPort);
    ASSERT_EQ(asked.back().nKind, GatewayAction::Kind::FindRecord);
    EXPECT_TRUE(asked.back().bRecordsKeptAsked);
    Lines lines;
    Append(lines, m_flow.OnRecordFound(std::nullopt, false));
    Append(lines, m_flow.OnSocketOpened(true, kNow));
    EXPECT_EQ(lines, (Lines{LogLine(LogText::kRecordNotKeptOverNatPmp), "request sent", "open 0.0.0.0",
                            "repeat NAT-PMP to 10.0.0.1:5351", LogLine(LogText::kAddRequested)}));
    NatPmpMapRequest sent;
    sent.bTcp = false;
    sent.nInternalPort = 8499;
    sent.nSuggestedExternalPort = 8499;
    sent.nLifetime = 7200;
    EXPECT_EQ(m_sent, BuildNatPmpMapRequest(sent));
    const GatewayActions granted =
        m_flow.OnDatagram(NatPmpMapReplyTo(m_sent, 0, kEpoch, 8499, 3600), Address("10.0.0.1", kGatewayPort), kSteady,
                          kNow + 1);
    const Lines reply = LinesOf(granted);
    EXPECT_EQ(Lines(reply.end() - 4, reply.end()),
              (Lines{"log " + Text(CString(LogText::kRemoveWithoutRecord) + "velmora-cli unmap --udp 8499"),
                     "granted 8499 for 3600", "close", "ended ok"}));
    EXPECT_EQ(granted[granted.size() - 3].granted.nProtocol, MappingProtocol::NatPmp);
    for (const std::string& line : reply)
        EXPECT_EQ(line.find("put"), std::string::npos) << line;

    // Where the record is kept, PCP as ever; a gateway of PCP alone is not asked.
    EXPECT_EQ(StartMap(MappingProtocol::Pcp)[2], "find 10.0.0.1 8499 TCP");
    m_flow.SetLead(Lead(MappingProtocol::Pcp));
    EXPECT_FALSE(m_flow.Map(Request(), RouterReach{}, kGatewayPort).back().bRecordsKeptAsked);
    EXPECT_EQ(LinesOf(m_flow.OnRecordFound(std::nullopt, false))[0], "request sent");
    Append(lines, m_flow.OnSocketOpened(true, kNow));
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 7200)));
}

// A renewal's answer is held against the epoch the grant was made at: one that went back
// means the gateway lost its mappings and this request made it anew.
TEST_F(GatewayFlowTest, ARenewalTellsWhenTheGatewayLostItsMappings)
{
    GrantedMapping granted;
    granted.nProtocol = MappingProtocol::Pcp;
    granted.strRouterHost = "10.0.0.1";
    granted.strInternalAddress = "10.0.0.2";
    granted.nInternalPort = 8499;
    granted.nExternalPort = 8499;
    granted.nLeaseSeconds = 3600;
    granted.at = GatewayGrant{kEpoch, kSteady - 1800, kEarlierNonce};
    const struct {
        const char* pszName;
        std::uint32_t nEpoch;
        bool bLost;
    } cases[] = {
        {"epoch gone on with the clock", kEpoch + 1800, false},
        {"epoch started over", 30, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        Lines lines = LinesOf(m_flow.Renew(Request(3600), granted, kGatewayPort));
        Append(lines, m_flow.OnSocketOpened(true, kNow));
        // Quiet: no line says the renewal went out.
        EXPECT_EQ(lines, (Lines{"request sent", "open 0.0.0.0", "repeat PCP to 10.0.0.1:5351"}));
        EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 3600, kEarlierNonce)));
        Lines expected;
        expected.push_back("stop repeats");
        if (test.bLost)
            expected.push_back(LogLine(LogText::kMappingLost));
        expected.push_back("log " + Text(FormatLeaseRenewed(3600)));
        expected.insert(expected.end(), {"put 10.0.0.1 8499 TCP for 10.0.0.2 external 8499 expiry +3601 earlier nonce",
                                         "granted 8499 for 3600", "close", "ended ok"});
        EXPECT_EQ(Reply(PcpReplyTo(m_sent, 0, 3600, test.nEpoch, 8499, kExternal)), expected);
    }
    // A refused renewal says so.
    m_flow.Renew(Request(3600), granted, kGatewayPort);
    m_flow.OnSocketOpened(true, kNow);
    m_sent = BuildPcpMapRequest(SentPcp(8499, 3600, kEarlierNonce));
    EXPECT_EQ(Reply(PcpReplyTo(m_sent, 2, 0, kEpoch)),
              (Lines{"log " + Text(FormatPcpError(2)), LogLine(LogText::kRenewalFailed), "stop repeats", "close",
                     "ended failed"}));
}

// Only the gateway's own address and port answer for it, and only with this request's
// nonce; what else arrives changes nothing, and the true answer still counts.
TEST_F(GatewayFlowTest, IgnoresWhatIsNoAnswerToTheRequest)
{
    StartMap(MappingProtocol::Pcp);
    const Bytes answer = PcpReplyTo(m_sent, 0, 7200, kEpoch, 8499, kExternal);
    Bytes otherNonce = answer;
    otherNonce[24] ^= 0xFF;
    EXPECT_TRUE(m_flow.OnDatagram(answer, Address("10.0.0.9", kGatewayPort), kSteady, kNow).empty());
    EXPECT_TRUE(m_flow.OnDatagram(answer, Address("10.0.0.1", 5350), kSteady, kNow).empty());
    EXPECT_TRUE(Reply(otherNonce).empty());
    EXPECT_TRUE(Reply(Bytes(answer.begin(), answer.begin() + 20)).empty());
    EXPECT_EQ(m_flow.Mode(), CommandMode::Map);
    const Lines granted = Reply(answer);
    ASSERT_FALSE(granted.empty());
    EXPECT_EQ(granted.back(), "ended ok");

    // Nor does an answer count before the request is out.
    m_flow.SetLead(Lead(MappingProtocol::Pcp));
    m_flow.Map(Request(), RouterReach{}, kGatewayPort);
    EXPECT_TRUE(Reply(answer).empty());
}

// The record written ahead: kept when the grant matches it within a few seconds, written
// again as granted when the lease was cut, and put back as it was when the command is
// dropped or the socket fails.
TEST_F(GatewayFlowTest, TheRecordWrittenAheadIsConfirmedOrPutBack)
{
    const std::optional<PcpMappingRecord> earlier = Record(kEarlierNonce, 8499, kNow + 60);
    // The earlier run's nonce is used again for the same address.
    Lines lines = StartMap(MappingProtocol::Pcp, Request(), earlier);
    EXPECT_EQ(lines[lines.size() - 2], "put 10.0.0.1 8499 TCP for 10.0.0.2 external 8499 expiry +7200 earlier nonce");
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 7200, kEarlierNonce)));
    // Dropped before the answer: the earlier record comes back.
    EXPECT_EQ(LinesOf(m_flow.Abandon()),
              (Lines{"put 10.0.0.1 8499 TCP for 10.0.0.2 external 8499 expiry +60 earlier nonce", "stop repeats",
                     "close"}));
    EXPECT_TRUE(m_flow.Abandon().empty());

    // Known for another address of this PC: a nonce of its own.
    PcpMappingRecord otherAddress = *earlier;
    otherAddress.strInternal = "10.0.0.3";
    StartMap(MappingProtocol::Pcp, Request(), otherAddress);
    EXPECT_EQ(m_sent, BuildPcpMapRequest(SentPcp(8499, 7200)));

    const struct {
        const char* pszName;
        std::uint32_t nGranted;
        std::int64_t nAnsweredAt;
        bool bWritten;
    } cases[] = {
        {"as asked, 5 s later", 7200, kNow + 5, false},
        {"as asked, 6 s later", 7200, kNow + 6, true},
        {"lease cut", 3600, kNow, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        StartMap(MappingProtocol::Pcp);
        const Lines reply = Reply(PcpReplyTo(m_sent, 0, test.nGranted, kEpoch, 8499, kExternal), test.nAnsweredAt);
        const std::string put = "put 10.0.0.1 8499 TCP for 10.0.0.2 external 8499 expiry +" +
                                std::to_string(test.nAnsweredAt - kNow + test.nGranted);
        EXPECT_EQ(std::count(reply.begin(), reply.end(), put), test.bWritten ? 1 : 0);
    }

    // The socket fails: nothing is written, the command ends, and the line that the
    // request is out still follows, as it always did.
    m_flow.SetLead(Lead(MappingProtocol::Pcp));
    m_flow.Map(Request(), RouterReach{}, kGatewayPort);
    m_flow.OnRecordFound(earlier);
    EXPECT_EQ(LinesOf(m_flow.OnSocketOpened(false, kNow)),
              (Lines{LogLine(LogText::kConnectionFailed), "close", "ended failed", LogLine(LogText::kAddRequested)}));

    // Over IPv6 without this PC's address there is no socket to ask for.
    GatewayLead v6 = GatewayLead::KnownPcpV6("2001:db8::1", "", kGatewayPort);
    m_flow.SetLead(v6);
    m_flow.Map(Request(), RouterReach{}, kGatewayPort);
    EXPECT_EQ(LinesOf(m_flow.OnRecordFound(std::nullopt)),
              (Lines{"request sent", LogLine(LogText::kConnectionFailed), "ended failed",
                     LogLine(LogText::kAddRequested)}));
}

// The listing is the state file's records for this gateway, each with its time left.
TEST_F(GatewayFlowTest, ListsWhatTheStateFileHoldsForThisGateway)
{
    m_flow.SetLead(Lead(MappingProtocol::Pcp));
    EXPECT_EQ(LinesOf(m_flow.List()), (Lines{"log " + Text(CString(LogText::kGatewayRespondedPcp) + "10.0.0.1"),
                                             "router found", LogLine(LogText::kPcpCannotList), "read records"}));
    PcpMappingRecord elsewhere = Record(kNonce, 9000, kNow + 100);
    elsewhere.strGateway = "10.0.9.1";
    const Lines lines = LinesOf(m_flow.OnRecords({Record(kNonce, 8499, kNow + 3600), elsewhere}, kNow));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], LogLine(LogText::kMadeAtGateway));
    EXPECT_NE(lines[1].find("3600 s left"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "ended ok");
    ASSERT_EQ(m_flow.Listed().size(), 1u);
    EXPECT_EQ(m_flow.Listed()[0].nExternalPort, 8499);

    m_flow.List();
    EXPECT_EQ(LinesOf(m_flow.OnRecords({elsewhere}, kNow)), (Lines{LogLine(LogText::kNoneMadeAtGateway), "ended ok"}));
}
