// The keeper's decisions on their own: each event goes in with its time, and what comes
// out (work, lines, the next due time) is checked. No socket, no timer, no waiting.
#include "control/kept_mappings.h"

#include "control/log_texts.h"
#include "protocol/ipv4_text.h"

#include <gtest/gtest.h>

namespace {
using Clock = CKeptMappings::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kCheck{60000};
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1000);

GrantedMapping Grant(unsigned nLease, MappingProtocol nProtocol = MappingProtocol::Upnp)
{
    GrantedMapping granted;
    granted.nProtocol = nProtocol;
    granted.strInternalAddress = "10.0.0.2";
    granted.nInternalPort = 8499;
    granted.nExternalPort = 8499;
    granted.nLeaseSeconds = nLease;
    granted.nLeaseAsked = nLease;
    granted.strRouterHost = "10.0.0.1";
    const std::int64_t nSeenAt = std::chrono::duration_cast<seconds>(t0.time_since_epoch()).count();
    if (nProtocol == MappingProtocol::Pcp || nProtocol == MappingProtocol::NatPmp)
        granted.at = GatewayGrant{100, nSeenAt, {}};
    return granted;
}

MappingRequest Request()
{
    MappingRequest request;
    request.nPort = 8499;
    request.nLeaseSeconds = 3600;
    return request;
}

class KeptMappingsTest : public testing::Test {
protected:
    void SetUp() override { m_kept.Add(Request(), Grant(3600), true, t0); }
    CKeptMappings m_kept{kCheck};
};
} // namespace

// The check interval comes first; the renewal at half the lease is no check.
TEST_F(KeptMappingsTest, ChecksEveryIntervalAndRenewsAtHalfTheLease)
{
    EXPECT_EQ(m_kept.NextDue(), t0 + kCheck);
    EXPECT_FALSE(m_kept.TakeDue(t0 + kCheck - milliseconds(1)));
    const auto check = m_kept.TakeDue(t0 + kCheck);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->bCheck);
    EXPECT_EQ(check->request.nLeaseSeconds, 3600u);
    EXPECT_TRUE(m_kept.EndWork(true, GrantedMapping{}, t0 + kCheck).empty());
    EXPECT_EQ(m_kept.NextDue(), t0 + 2 * kCheck);

    CKeptMappings renewed{std::chrono::hours(2)};
    renewed.Add(Request(), Grant(3600), true, t0);
    EXPECT_EQ(renewed.NextDue(), t0 + seconds(1800));
    const auto renewal = renewed.TakeDue(t0 + seconds(1800));
    ASSERT_TRUE(renewal);
    EXPECT_FALSE(renewal->bCheck);
}

// A quiet check's lines are told only when they say the mapping was lost.
TEST_F(KeptMappingsTest, HeldLinesAreToldOnlyWhenTheMappingWasLost)
{
    const struct {
        const char* pszLine;
        bool bTold;
    } cases[] = {
        {"Device Port Mapping Complete!", false},
        {LogText::kMappingLost, true},
    };
    Clock::time_point now = t0;
    for (const auto& test : cases) {
        now += kCheck;
        ASSERT_TRUE(m_kept.TakeDue(now));
        EXPECT_TRUE(m_kept.Hold("Searching..."));
        EXPECT_TRUE(m_kept.Hold(test.pszLine));
        const std::vector<CString> told = m_kept.EndWork(true, GrantedMapping{}, now);
        EXPECT_EQ(told.size(), test.bTold ? 2u : 0u) << test.pszLine;
        EXPECT_FALSE(m_kept.Hold("after the end")) << test.pszLine;
    }
}

// A router that stops answering is said once; its later failures say nothing; its answer
// again is said once; the renewals meanwhile retry sooner.
TEST_F(KeptMappingsTest, AnUnansweredRouterIsToldOnceEachWay)
{
    CKeptMappings kept{std::chrono::hours(2)};
    kept.Add(Request(), Grant(3600), true, t0);
    Clock::time_point now = t0 + seconds(1800);
    ASSERT_TRUE(kept.TakeDue(now));
    EXPECT_FALSE(kept.Hold("a renewal's line")) << "a renewal of an answering router logs as it goes";
    EXPECT_EQ(kept.EndWork(false, GrantedMapping{}, now), std::vector<CString>{LogText::kKeptUnanswered});
    EXPECT_EQ(kept.NextDue(), now + seconds(4));

    now += seconds(4);
    ASSERT_TRUE(kept.TakeDue(now));
    EXPECT_TRUE(kept.Hold("No Answer in Time.")) << "while unanswered, even a renewal holds its lines";
    EXPECT_TRUE(kept.EndWork(false, GrantedMapping{}, now).empty());
    EXPECT_EQ(kept.NextDue(), now + seconds(8));

    now += seconds(8);
    ASSERT_TRUE(kept.TakeDue(now));
    GrantedMapping again = Grant(7200);
    EXPECT_EQ(kept.EndWork(true, again, now), std::vector<CString>{LogText::kKeptAnsweredAgain});
    ASSERT_TRUE(kept.Grant(8499, true));
    EXPECT_EQ(kept.Grant(8499, true)->nLeaseSeconds, 7200u);
    EXPECT_EQ(kept.NextDue(), now + seconds(3600));
}

// A check that mapped the port anew takes the new grant; one that found it in place keeps the old.
TEST_F(KeptMappingsTest, ACheckTakesTheGrantOnlyWhenItMappedAnew)
{
    for (const bool bRegranted : {false, true}) {
        CKeptMappings kept{kCheck};
        kept.Add(Request(), Grant(3600), true, t0);
        ASSERT_TRUE(kept.TakeDue(t0 + kCheck));
        if (bRegranted)
            kept.NoteRegranted();
        kept.EndWork(true, Grant(1200), t0 + kCheck);
        EXPECT_EQ(kept.Grant(8499, true)->nLeaseSeconds, bRegranted ? 1200u : 3600u);
    }
}

// A UPnP router's NOTIFYs of a restart bring the checks of its mappings forward, at once.
TEST_F(KeptMappingsTest, ARestartBringsTheChecksOfThatRoutersMappingsForward)
{
    const struct {
        const char* pszCase;
        const char* pszRouter;
        bool bChecked;
    } cases[] = {
        {"the kept router's NOTIFY", "10.0.0.1", true},
        {"another router's NOTIFY", "10.0.0.9", false},
    };
    for (const auto& test : cases) {
        CKeptMappings kept{kCheck};
        kept.Add(Request(), Grant(3600), true, t0);
        const Clock::time_point now = t0 + seconds(10);
        const std::optional<CString> line = kept.OnRouterRestarted(test.pszRouter, now);
        EXPECT_EQ(line.has_value(), test.bChecked) << test.pszCase;
        EXPECT_EQ(kept.NextDue(), test.bChecked ? now : t0 + kCheck) << test.pszCase;
        if (line) {
            EXPECT_EQ(*line, CString(LogText::kRouterRestarted)) << test.pszCase;
        }
    }
}

// A gateway's announcement brings the renewal of its mappings after the wait drawn, whatever
// its epoch; the epoch only picks the line. Mappings elsewhere, or over UPnP, stay as they were.
TEST_F(KeptMappingsTest, AGatewaysAnnouncementBringsARenewalAfterTheWaitWhateverItsEpoch)
{
    constexpr milliseconds kWait{3200};
    const struct {
        const char* pszCase;
        MappingProtocol nProtocol;
        const char* pszFrom;
        std::uint32_t nEpoch;
        const char* pszLine; // nullptr: nothing brought
    } cases[] = {
        {"PCP, the epoch gone on", MappingProtocol::Pcp, "10.0.0.1", 100 + 10, LogText::kGatewayAnnounced},
        {"PCP, the epoch gone back", MappingProtocol::Pcp, "10.0.0.1", 5, LogText::kRouterRestarted},
        {"NAT-PMP, the epoch gone on", MappingProtocol::NatPmp, "10.0.0.1", 100 + 10, LogText::kGatewayAnnounced},
        {"NAT-PMP, the epoch gone back", MappingProtocol::NatPmp, "10.0.0.1", 2, LogText::kRouterRestarted},
        {"another gateway", MappingProtocol::Pcp, "10.0.0.9", 5, nullptr},
        {"a UPnP mapping at that address", MappingProtocol::Upnp, "10.0.0.1", 5, nullptr},
    };
    for (const auto& test : cases) {
        CKeptMappings kept{kCheck};
        kept.Add(Request(), Grant(3600, test.nProtocol), true, t0);
        const Clock::time_point now = t0 + seconds(10);
        const std::optional<CString> line = kept.OnGatewayAnnounced(test.pszFrom, test.nEpoch, now, kWait);
        EXPECT_EQ(line.has_value(), test.pszLine != nullptr) << test.pszCase;
        if (line && test.pszLine) {
            EXPECT_EQ(*line, CString(test.pszLine)) << test.pszCase;
        }
        EXPECT_EQ(kept.NextDue(), test.pszLine ? now + kWait : t0 + kCheck) << test.pszCase;
        if (!test.pszLine)
            continue;
        EXPECT_FALSE(kept.TakeDue(now + kWait - milliseconds(1))) << test.pszCase;
        const auto work = kept.TakeDue(now + kWait);
        ASSERT_TRUE(work) << test.pszCase;
        EXPECT_TRUE(work->bCheck) << test.pszCase << ": quiet, as a check over these protocols is";
        EXPECT_EQ(work->granted.nProtocol, test.nProtocol) << test.pszCase;
    }
}

// The announcements of one burst bring one renewal of each mapping at the gateway; one after
// a quiet gap, or with an epoch that shows a restart since the one before, is a burst of its
// own. Whatever the renewal's answer, it is not run again for that burst: a failure is
// retried as every failed renewal is.
TEST_F(KeptMappingsTest, OneBurstOfAnnouncementsBringsOneRenewalOfEachMapping)
{
    CKeptMappings kept{std::chrono::hours(2)};
    kept.Add(Request(), Grant(7200, MappingProtocol::Pcp), true, t0);
    MappingRequest udp = Request();
    udp.bTcp = false;
    GrantedMapping udpGrant = Grant(7200, MappingProtocol::Pcp);
    udpGrant.bTcp = false;
    kept.Add(udp, udpGrant, true, t0);

    Clock::time_point now = t0 + seconds(10);
    ASSERT_TRUE(kept.OnGatewayAnnounced("10.0.0.1", 110, now, milliseconds(500)));
    // The gateway's repeats, each within the gap of the one before, and a wait drawn anew.
    for (const int nSeconds : {1, 3, 7, 15, 31, 63, 127})
        EXPECT_FALSE(kept.OnGatewayAnnounced("10.0.0.1", 110 + nSeconds, t0 + seconds(10 + nSeconds), seconds(4)))
            << nSeconds;
    now += milliseconds(500);
    std::vector<bool> renewedTcp;
    for (const bool bSucceeds : {true, false}) {
        const auto work = kept.TakeDue(now);
        ASSERT_TRUE(work);
        renewedTcp.push_back(work->granted.bTcp);
        kept.EndWork(bSucceeds, bSucceeds ? work->granted : GrantedMapping{}, now);
    }
    EXPECT_EQ(renewedTcp.size(), 2u);
    EXPECT_NE(renewedTcp[0], renewedTcp[1]) << "each mapping once";
    // What is due next is the failed one's retry, not the announcement again.
    EXPECT_EQ(kept.NextDue(), now + seconds(4));
    now += seconds(4);
    ASSERT_TRUE(kept.TakeDue(now));
    kept.EndWork(true, Grant(7200, MappingProtocol::Pcp), now);
    EXPECT_GT(*kept.NextDue(), t0 + seconds(10 + 127) + CKeptMappings::kAnnounceBurstGap);

    // Quiet for longer than the gap: a new burst, though its epoch counts on.
    const Clock::time_point later = t0 + seconds(10 + 127) + CKeptMappings::kAnnounceBurstGap + seconds(1);
    const std::uint32_t nLaterEpoch = 110 + 127 + 120 + 1;
    EXPECT_EQ(kept.OnGatewayAnnounced("10.0.0.1", nLaterEpoch, later, seconds(2)),
              CString(LogText::kGatewayAnnounced));
    EXPECT_EQ(kept.NextDue(), later + seconds(2));
    kept.TakeDue(later + seconds(2));
    kept.EndWork(true, GrantedMapping{}, later + seconds(2));
    kept.TakeDue(later + seconds(2));
    kept.EndWork(true, GrantedMapping{}, later + seconds(2));

    // Within the gap, its repeat and then a restart that started its epoch again.
    const Clock::time_point again = later + seconds(20);
    EXPECT_FALSE(kept.OnGatewayAnnounced("10.0.0.1", nLaterEpoch + 10, later + seconds(10), seconds(1)));
    EXPECT_EQ(kept.OnGatewayAnnounced("10.0.0.1", 1, again, seconds(1)), CString(LogText::kRouterRestarted));
    EXPECT_EQ(kept.NextDue(), again + seconds(1));
}

// An announcement heard while the mapping's renewal is in flight waits for a renewal of its
// own; one heard before the work was taken is settled by it, even when a user's command cut
// that work short and it runs again.
TEST_F(KeptMappingsTest, AnAnnouncementDuringTheWorkInFlightBringsItsOwnRenewal)
{
    CKeptMappings kept{kCheck};
    kept.Add(Request(), Grant(3600, MappingProtocol::Pcp), true, t0);
    ASSERT_TRUE(kept.TakeDue(t0 + kCheck));
    ASSERT_TRUE(kept.OnGatewayAnnounced("10.0.0.1", 160, t0 + kCheck, seconds(1)));
    kept.EndWork(true, GrantedMapping{}, t0 + kCheck + milliseconds(20));
    EXPECT_EQ(kept.NextDue(), t0 + kCheck + seconds(1));

    ASSERT_TRUE(kept.TakeDue(t0 + kCheck + seconds(1)));
    // Cut short: no end, and taken again.
    const auto again = kept.TakeDue(t0 + kCheck + seconds(2));
    ASSERT_TRUE(again);
    kept.EndWork(true, GrantedMapping{}, t0 + kCheck + seconds(2));
    EXPECT_EQ(kept.NextDue(), t0 + kCheck + seconds(2) + kCheck);
}

// This PC's address on the router's network changed: the mapping moves there at once, and
// its check removes the former address's mapping; an address that is still there stays.
TEST_F(KeptMappingsTest, AMappingFollowsThisPcsNewAddressOnTheRoutersNetwork)
{
    std::uint32_t nOld = 0;
    std::uint32_t nNew = 0;
    ASSERT_TRUE(ParseNetworkIpv4("10.0.0.2", nOld));
    ASSERT_TRUE(ParseNetworkIpv4("10.0.0.7", nNew));
    std::uint32_t nMask = 0;
    ASSERT_TRUE(ParseNetworkIpv4("255.255.255.0", nMask));
    SearchNetworks still;
    still.networks.push_back(LocalNetwork{nOld, nMask, 2, true});
    EXPECT_TRUE(m_kept.FollowAddresses(still, t0 + seconds(5)).empty());

    SearchNetworks moved;
    moved.networks.push_back(LocalNetwork{nNew, nMask, 2, true});
    const std::vector<CString> lines = m_kept.FollowAddresses(moved, t0 + seconds(5));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], CString(LogText::kAddressMoved) + "10.0.0.7" + LogText::kAddressMovedEnd);
    const auto work = m_kept.TakeDue(t0 + seconds(5));
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->bCheck);
    EXPECT_EQ(work->strReplacedAddress, CString("10.0.0.2"));
    EXPECT_EQ(work->granted.strInternalAddress, CString("10.0.0.7"));
    m_kept.EndWork(true, GrantedMapping{}, t0 + seconds(5));
    const auto next = m_kept.TakeDue(t0 + seconds(5) + kCheck);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->strReplacedAddress.IsEmpty()) << "the former address's mapping went with the check";
}

// What a front end shows of each kept mapping: its public port and the renewal due, which
// moves on once a renewal was granted.
TEST_F(KeptMappingsTest, EachKeptMappingsNextRenewalIsToldByItsPublicPort)
{
    CKeptMappings kept{std::chrono::hours(2)};
    kept.Add(Request(), Grant(3600), true, t0);
    GrantedMapping udp = Grant(7200);
    udp.bTcp = false;
    udp.nInternalPort = 27015;
    udp.nExternalPort = 27016;
    kept.Add(Request(), udp, true, t0 + seconds(10));
    const auto renewals = kept.Renewals();
    ASSERT_EQ(renewals.size(), 2u);
    EXPECT_EQ(renewals[0].nPort, 8499u);
    EXPECT_TRUE(renewals[0].bTcp);
    EXPECT_EQ(renewals[0].due, t0 + seconds(1800));
    EXPECT_EQ(renewals[1].nPort, 27016u);
    EXPECT_FALSE(renewals[1].bTcp);
    EXPECT_EQ(renewals[1].due, t0 + seconds(10 + 3600));

    ASSERT_TRUE(kept.TakeDue(t0 + seconds(1800)));
    kept.EndWork(true, Grant(3600), t0 + seconds(1801));
    EXPECT_EQ(kept.Renewals()[0].due, t0 + seconds(1801 + 1800));
}
