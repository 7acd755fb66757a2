// Renewals at half the lease, a quiet check every interval and at once when the router
// restarted or this PC slept, and the mapping moved along when this PC's address on the
// router's network changes.
#include "control/mapping_keeper.h"

#include "control/log_texts.h"
#include "control/renewal_schedule.h"
#include "platform/clock.h"
#include "protocol/ipv4_text.h"
#include "protocol/pcp.h"

#include <algorithm>

namespace {
// This PC's own network whose address is the text, or nullptr.
const LocalNetwork* OwnNetwork(const SearchNetworks& networks, const CString& address)
{
    std::uint32_t nAddress = 0;
    return ParseNetworkIpv4(address, nAddress) ? NetworkOf(networks.networks, nAddress) : nullptr;
}

bool IsLoopback(std::uint32_t nNetworkOrder)
{
    return reinterpret_cast<const std::uint8_t*>(&nNetworkOrder)[0] == 127;
}

std::int64_t SteadySecondsAt(std::chrono::steady_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}
} // namespace

const GrantedMapping* CMappingKeeper::Grant(unsigned nPort, bool bTcp) const
{
    for (const KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp)
            return &kept.granted;
    }
    return nullptr;
}

void CMappingKeeper::OnMapGranted(const MappingRequest& request, const GrantedMapping& granted)
{
    if (!m_bEnabled || granted.nLeaseSeconds == 0)
        return;
    Forget(granted.nInternalPort, granted.bTcp);
    KeptMapping kept;
    kept.request = request;
    kept.granted = granted;
    const Clock::time_point now = m_sleep.SteadyNow();
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
    kept.checkDue = now + std::chrono::milliseconds(m_nCheckMs);
    kept.bOwnAddress = OwnNetwork(ReadSearchNetworks(), granted.strInternalAddress) != nullptr;
    m_kept.push_back(kept);
    StartWatch();
}

void CMappingKeeper::Forget(unsigned nPort, bool bTcp)
{
    std::erase_if(m_kept, [&](const KeptMapping& kept) {
        return kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp;
    });
    if (m_kept.empty()) {
        m_watchTimer.Cancel();
        m_restartWatch.Watch({}, 0);
    }
}

void CMappingKeeper::Schedule()
{
    m_dueTimer.Cancel();
    if (m_kept.empty() || m_host.IsCommandRunning())
        return;
    Clock::time_point due = m_kept.front().due;
    for (const KeptMapping& kept : m_kept)
        due = std::min({due, kept.due, kept.checkDue});
    m_dueTimer.Start(TimerMilliseconds(due - m_sleep.SteadyNow()));
}

void CMappingKeeper::Interrupt()
{
    m_work.bHolding = false;
    m_work.heldLines.clear();
    m_dueTimer.Cancel();
}

bool CMappingKeeper::Hold(const CString& line)
{
    if (!m_work.bHolding)
        return false;
    m_work.heldLines.push_back(line);
    return true;
}

// A renewal when the lease is half over; else a check, which the UPnP session answers with
// a look-up alone and the gateways and firewall with the renewal, their only way to ask.
void CMappingKeeper::OnDue()
{
    if (m_host.IsCommandRunning() || m_kept.empty())
        return;
    const auto next = std::min_element(m_kept.begin(), m_kept.end(), [](const KeptMapping& a, const KeptMapping& b) {
        return std::min(a.due, a.checkDue) < std::min(b.due, b.checkDue);
    });
    const Clock::time_point now = m_sleep.SteadyNow();
    if (std::min(next->due, next->checkDue) > now) {
        Schedule();
        return;
    }
    KeptWork work;
    work.request = next->request;
    work.request.nLeaseSeconds = next->granted.nLeaseAsked;
    work.granted = next->granted;
    work.strReplacedAddress = next->strReplacedAddress;
    work.bCheck = next->due > now || !work.strReplacedAddress.IsEmpty();
    m_work = Work{};
    m_work.nPort = next->granted.nInternalPort;
    m_work.bTcp = next->granted.bTcp;
    m_work.bChecking = work.bCheck;
    m_work.bHolding = work.bCheck || m_bUnanswered;
    m_host.RunKept(work);
}

void CMappingKeeper::OnWorkEnded(bool bSucceeded, const GrantedMapping& granted)
{
    const Clock::time_point now = m_sleep.SteadyNow();
    for (KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort != m_work.nPort || kept.granted.bTcp != m_work.bTcp)
            continue;
        if (m_work.bChecking) {
            OnCheckEnded(kept, bSucceeded, granted, now);
        } else if (bSucceeded && granted.nExternalPort != 0) {
            kept.granted = granted;
            kept.nFailures = 0;
            kept.due = now + RenewalDelay(granted.nLeaseSeconds);
            kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
            kept.checkDue = now + std::chrono::milliseconds(m_nCheckMs);
        } else {
            ++kept.nFailures;
            const auto retry = KeptRetryDelay(kept.nFailures, std::chrono::milliseconds(m_nCheckMs));
            kept.due = now + std::max(RetryDelay(kept.nFailures, kept.expiry - now), retry);
            kept.checkDue = now + retry;
        }
    }
    const bool bAnswered = bSucceeded && (m_work.bChecking || granted.nExternalPort != 0);
    const std::vector<CString> held = std::move(m_work.heldLines);
    // Held lines say why the router stopped answering (the first time only), or that the
    // mapping was lost; a check that found it in place, or one more failure, says nothing.
    const bool bSaysLost = std::find(held.begin(), held.end(), CString(LogText::kMappingLost)) != held.end();
    const bool bTell = m_work.bHolding && (bAnswered ? bSaysLost : !m_bUnanswered);
    m_work.bHolding = false;
    m_work.heldLines.clear();
    if (bTell) {
        for (const CString& line : held)
            m_host.LogKept(line);
    }
    NoteAnswered(bAnswered);
    m_work.bChecking = false;
    Schedule();
}

// A check that found the mapping in place changes nothing but when the next one comes; one
// that made it anew brings the lease the router granted.
void CMappingKeeper::OnCheckEnded(KeptMapping& kept, bool bSucceeded, const GrantedMapping& granted,
                                  Clock::time_point now)
{
    if (!bSucceeded) {
        ++kept.nFailures;
        kept.checkDue = now + KeptRetryDelay(kept.nFailures, std::chrono::milliseconds(m_nCheckMs));
        return;
    }
    kept.nFailures = 0;
    kept.strReplacedAddress.Empty();
    kept.checkDue = now + std::chrono::milliseconds(m_nCheckMs);
    if (!m_work.bRegranted || granted.nExternalPort == 0)
        return;
    kept.granted = granted;
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
}

void CMappingKeeper::NoteAnswered(bool bAnswered)
{
    if (bAnswered == !m_bUnanswered)
        return;
    m_bUnanswered = !bAnswered;
    m_host.LogKept(bAnswered ? LogText::kKeptAnsweredAgain : LogText::kKeptUnanswered);
}

// The routers are heard on the network of the first one; a router on this PC's own loopback
// (a daemon under test) is heard there. Starts the watch's tick unless it is pending.
void CMappingKeeper::StartWatch()
{
    std::vector<CString> routers;
    for (const KeptMapping& kept : m_kept) {
        if (std::find(routers.begin(), routers.end(), kept.granted.strRouterHost) == routers.end())
            routers.push_back(kept.granted.strRouterHost);
    }
    std::uint32_t nInterface = 0;
    std::uint32_t nRouter = 0;
    const SearchNetworks networks = ReadSearchNetworks();
    if (!routers.empty() && ParseNetworkIpv4(routers.front(), nRouter)) {
        if (const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nRouter))
            nInterface = pNetwork->nAddress;
        else if (IsLoopback(nRouter))
            ParseNetworkIpv4("127.0.0.1", nInterface);
    }
    m_restartWatch.Watch(routers, nInterface);
    if (!m_watchTimer.IsPending()) {
        m_sleep.Arm(std::chrono::milliseconds(m_nTickMs));
        m_watchTimer.Start(m_nTickMs);
    }
}

void CMappingKeeper::OnWatchTick()
{
    if (m_kept.empty())
        return;
    if (m_sleep.SleptSinceArmed())
        CheckNow(LogText::kSleepNoticed, [](const KeptMapping&) { return true; });
    FollowAddressChanges();
    // Again each tick: a network that was not up yet may be by now.
    StartWatch();
}

// An announcement of a gateway counts when its epoch shows the lost state against the
// grant (RFC 6887 section 8.5): it repeats its announcements for a while after one restart.
void CMappingKeeper::OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch)
{
    const std::int64_t nNow = SteadySecondsAt(SteadyNow());
    CheckNow(LogText::kRouterRestarted, [&](const KeptMapping& kept) {
        if (kept.granted.strRouterHost != router)
            return false;
        if (!epoch)
            return true;
        const bool bGateway =
            kept.granted.nProtocol == MappingProtocol::Pcp || kept.granted.nProtocol == MappingProtocol::NatPmp;
        return bGateway && EpochShowsLostState(kept.granted.nEpoch, kept.granted.nEpochSeenAt, *epoch, nNow);
    });
}

void CMappingKeeper::CheckNow(const char* pszWhy, const std::function<bool(const KeptMapping&)>& which)
{
    const Clock::time_point now = m_sleep.SteadyNow();
    bool bAny = false;
    for (KeptMapping& kept : m_kept) {
        if (!which(kept))
            continue;
        kept.checkDue = std::min(kept.checkDue, now);
        bAny = true;
    }
    if (!bAny)
        return;
    m_host.LogKept(pszWhy);
    Schedule();
}

// The address a mapping forwards to left this PC while the router's network is still there:
// the PC took a new address on it, which the mapping moves to.
void CMappingKeeper::FollowAddressChanges()
{
    const SearchNetworks networks = ReadSearchNetworks();
    bool bMoved = false;
    for (KeptMapping& kept : m_kept) {
        std::uint32_t nRouter = 0;
        if (!kept.bOwnAddress || OwnNetwork(networks, kept.granted.strInternalAddress) ||
            !ParseNetworkIpv4(kept.granted.strRouterHost, nRouter))
            continue;
        const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nRouter);
        if (!pNetwork)
            continue;
        const CString address = NetworkIpv4Text(pNetwork->nAddress);
        m_host.LogKept(LogText::kAddressMoved + address + LogText::kAddressMovedEnd);
        if (kept.strReplacedAddress.IsEmpty())
            kept.strReplacedAddress = kept.granted.strInternalAddress;
        kept.granted.strInternalAddress = address;
        if (!kept.request.strAddress.IsEmpty())
            kept.request.strAddress = address;
        kept.checkDue = m_sleep.SteadyNow();
        bMoved = true;
    }
    if (!bMoved)
        return;
    StartWatch();
    Schedule();
}
