// How the control point keeps the mappings a map made: renewals at half the lease, a quiet
// check every interval and at once when the router restarted or this PC slept, and the
// mapping moved along when this PC's address on the router's network changes.
#include "control/control_point.h"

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

const GrantedMapping* CControlPoint::KeptGrant(unsigned nPort, bool bTcp) const
{
    for (const KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp)
            return &kept.granted;
    }
    return nullptr;
}

void CControlPoint::Keep(const GrantedMapping& granted)
{
    Forget(granted.nInternalPort, granted.bTcp);
    KeptMapping kept;
    kept.request = m_lastMap;
    kept.granted = granted;
    const Clock::time_point now = m_sleep.SteadyNow();
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
    kept.checkDue = now + std::chrono::milliseconds(m_nKeptCheckMs);
    kept.bOwnAddress = OwnNetwork(ReadSearchNetworks(), granted.strInternalAddress) != nullptr;
    m_kept.push_back(kept);
    StartWatch();
}

void CControlPoint::Forget(unsigned nPort, bool bTcp)
{
    std::erase_if(m_kept, [&](const KeptMapping& kept) {
        return kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp;
    });
    if (m_kept.empty()) {
        m_watchTimer.Cancel();
        m_restartWatch.Watch({}, 0);
    }
}

void CControlPoint::ScheduleRenewal()
{
    m_renewalTimer.Cancel();
    if (m_kept.empty() || m_nMode != CommandMode::None)
        return;
    Clock::time_point due = m_kept.front().due;
    for (const KeptMapping& kept : m_kept)
        due = std::min({due, kept.due, kept.checkDue});
    m_renewalTimer.Start(TimerMilliseconds(due - m_sleep.SteadyNow()));
}

// A renewal when the lease is half over; else a check, which the UPnP session answers with
// a look-up alone and the gateways and firewall with the renewal, their only way to ask.
void CControlPoint::OnRenewalDue()
{
    if (m_nMode != CommandMode::None || m_kept.empty())
        return;
    const auto next = std::min_element(m_kept.begin(), m_kept.end(), [](const KeptMapping& a, const KeptMapping& b) {
        return std::min(a.due, a.checkDue) < std::min(b.due, b.checkDue);
    });
    const Clock::time_point now = m_sleep.SteadyNow();
    if (std::min(next->due, next->checkDue) > now) {
        ScheduleRenewal();
        return;
    }
    m_nRenewingPort = next->granted.nInternalPort;
    m_bRenewingTcp = next->granted.bTcp;
    MappingRequest request = next->request;
    request.nLeaseSeconds = next->granted.nLeaseAsked;
    const GrantedMapping granted = next->granted;
    const CString replaced = next->strReplacedAddress;
    AbandonCommand();
    m_nMode = CommandMode::Renew;
    m_bChecking = next->due > now || !replaced.IsEmpty();
    m_bHolding = m_bChecking || m_bKeptUnanswered;
    m_heldLines.clear();
    m_bRegranted = false;
    if (m_bChecking && granted.nProtocol == MappingProtocol::Upnp)
        m_upnp.Verify(request, granted, replaced);
    else
        SessionFor(granted).Renew(request, granted);
}

void CControlPoint::OnRenewalEnded(bool bSucceeded)
{
    const Clock::time_point now = m_sleep.SteadyNow();
    for (KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort != m_nRenewingPort || kept.granted.bTcp != m_bRenewingTcp)
            continue;
        if (m_bChecking) {
            OnCheckEnded(kept, bSucceeded, now);
        } else if (bSucceeded && m_granted.nExternalPort != 0) {
            kept.granted = m_granted;
            kept.nFailures = 0;
            kept.due = now + RenewalDelay(m_granted.nLeaseSeconds);
            kept.expiry = now + std::chrono::seconds(m_granted.nLeaseSeconds);
            kept.checkDue = now + std::chrono::milliseconds(m_nKeptCheckMs);
        } else {
            ++kept.nFailures;
            const auto retry = KeptRetryDelay(kept.nFailures, std::chrono::milliseconds(m_nKeptCheckMs));
            kept.due = now + std::max(RetryDelay(kept.nFailures, kept.expiry - now), retry);
            kept.checkDue = now + retry;
        }
    }
    const bool bAnswered = bSucceeded && (m_bChecking || m_granted.nExternalPort != 0);
    const std::vector<CString> held = std::move(m_heldLines);
    // Held lines say why the router stopped answering (the first time only), or that the
    // mapping was lost; a check that found it in place, or one more failure, says nothing.
    const bool bSaysLost = std::find(held.begin(), held.end(), CString(LogText::kMappingLost)) != held.end();
    const bool bTell = m_bHolding && (bAnswered ? bSaysLost : !m_bKeptUnanswered);
    EndHolding();
    if (bTell) {
        for (const CString& line : held)
            Log(line);
    }
    NoteKeptAnswered(bAnswered);
    m_bChecking = false;
    ScheduleRenewal();
}

// A check that found the mapping in place changes nothing but when the next one comes; one
// that made it anew brings the lease the router granted.
void CControlPoint::OnCheckEnded(KeptMapping& kept, bool bSucceeded, Clock::time_point now)
{
    if (!bSucceeded) {
        ++kept.nFailures;
        kept.checkDue = now + KeptRetryDelay(kept.nFailures, std::chrono::milliseconds(m_nKeptCheckMs));
        return;
    }
    kept.nFailures = 0;
    kept.strReplacedAddress.Empty();
    kept.checkDue = now + std::chrono::milliseconds(m_nKeptCheckMs);
    if (!m_bRegranted || m_granted.nExternalPort == 0)
        return;
    kept.granted = m_granted;
    kept.due = now + RenewalDelay(m_granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(m_granted.nLeaseSeconds);
}

void CControlPoint::NoteKeptAnswered(bool bAnswered)
{
    if (bAnswered == !m_bKeptUnanswered)
        return;
    m_bKeptUnanswered = !bAnswered;
    Log(bAnswered ? LogText::kKeptAnsweredAgain : LogText::kKeptUnanswered);
}

void CControlPoint::EndHolding()
{
    m_bHolding = false;
    m_heldLines.clear();
}

// The routers are heard on the network of the first one; a router on this PC's own loopback
// (a daemon under test) is heard there. Starts the watch's tick unless it is pending.
void CControlPoint::StartWatch()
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
        m_sleep.Arm(std::chrono::milliseconds(m_nWatchTickMs));
        m_watchTimer.Start(m_nWatchTickMs);
    }
}

void CControlPoint::OnWatchTick()
{
    if (m_kept.empty())
        return;
    if (m_sleep.SleptSinceArmed())
        CheckKeptNow(LogText::kSleepNoticed, [](const KeptMapping&) { return true; });
    FollowAddressChanges();
    // Again each tick: a network that was not up yet may be by now.
    StartWatch();
}

// An announcement of a gateway counts when its epoch shows the lost state against the
// grant (RFC 6887 section 8.5): it repeats its announcements for a while after one restart.
void CControlPoint::OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch)
{
    const std::int64_t nNow = SteadySecondsAt(SteadyNow());
    CheckKeptNow(LogText::kRouterRestarted, [&](const KeptMapping& kept) {
        if (kept.granted.strRouterHost != router)
            return false;
        if (!epoch)
            return true;
        const bool bGateway =
            kept.granted.nProtocol == MappingProtocol::Pcp || kept.granted.nProtocol == MappingProtocol::NatPmp;
        return bGateway && EpochShowsLostState(kept.granted.nEpoch, kept.granted.nEpochSeenAt, *epoch, nNow);
    });
}

void CControlPoint::CheckKeptNow(const char* pszWhy, const std::function<bool(const KeptMapping&)>& which)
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
    Log(pszWhy);
    ScheduleRenewal();
}

// The address a mapping forwards to left this PC while the router's network is still there:
// the PC took a new address on it, which the mapping moves to.
void CControlPoint::FollowAddressChanges()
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
        Log(LogText::kAddressMoved + address + LogText::kAddressMovedEnd);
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
    ScheduleRenewal();
}
