#include "control/kept_mappings.h"

#include "control/log_texts.h"
#include "control/renewal_schedule.h"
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

std::int64_t SteadySecondsAt(std::chrono::steady_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}
} // namespace

CKeptMappings::Clock::time_point CKeptMappings::DueOf(const KeptMapping& kept)
{
    const Clock::time_point due = std::min(kept.due, kept.checkDue);
    return kept.announcedDue ? std::min(due, *kept.announcedDue) : due;
}

const GrantedMapping* CKeptMappings::Grant(unsigned nPort, bool bTcp) const
{
    for (const KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp)
            return &kept.granted;
    }
    return nullptr;
}

std::vector<KeptRenewalAt<CKeptMappings::Clock>> CKeptMappings::Renewals() const
{
    std::vector<KeptRenewalAt<Clock>> renewals;
    for (const KeptMapping& kept : m_kept)
        renewals.push_back(KeptRenewalAt<Clock>{kept.granted.nExternalPort, kept.granted.bTcp, kept.due});
    return renewals;
}

std::vector<CString> CKeptMappings::Routers() const
{
    std::vector<CString> routers;
    for (const KeptMapping& kept : m_kept) {
        if (std::find(routers.begin(), routers.end(), kept.granted.strRouterHost) == routers.end())
            routers.push_back(kept.granted.strRouterHost);
    }
    return routers;
}

void CKeptMappings::Add(const MappingRequest& request, const GrantedMapping& granted, bool bOwnAddress,
                        Clock::time_point now)
{
    Remove(granted.nInternalPort, granted.bTcp);
    KeptMapping kept;
    kept.request = request;
    kept.granted = granted;
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
    kept.checkDue = now + m_checkInterval;
    kept.bOwnAddress = bOwnAddress;
    m_kept.push_back(kept);
}

void CKeptMappings::Remove(unsigned nPort, bool bTcp)
{
    std::erase_if(m_kept, [&](const KeptMapping& kept) {
        return kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp;
    });
}

std::optional<CKeptMappings::Clock::time_point> CKeptMappings::NextDue() const
{
    if (m_kept.empty())
        return std::nullopt;
    Clock::time_point due = DueOf(m_kept.front());
    for (const KeptMapping& kept : m_kept)
        due = std::min(due, DueOf(kept));
    return due;
}

// A renewal when the lease is half over; else a check, which the UPnP session answers with
// a look-up alone and the gateways and firewall with the renewal, their only way to ask.
std::optional<KeptWork> CKeptMappings::TakeDue(Clock::time_point now)
{
    if (m_kept.empty())
        return std::nullopt;
    const auto next = std::min_element(m_kept.begin(), m_kept.end(),
                                       [](const KeptMapping& a, const KeptMapping& b) { return DueOf(a) < DueOf(b); });
    if (DueOf(*next) > now)
        return std::nullopt;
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
    // Any work on it now renews it: an announcement heard while work was in flight waits
    // for work of its own.
    m_work.bAnnounced = next->announcedDue.has_value();
    return work;
}

bool CKeptMappings::Hold(const CString& line)
{
    if (!m_work.bHolding)
        return false;
    m_work.heldLines.push_back(line);
    return true;
}

void CKeptMappings::DropHeld()
{
    m_work.bHolding = false;
    m_work.heldLines.clear();
}

void CKeptMappings::Granted(KeptMapping& kept, const GrantedMapping& granted, Clock::time_point now) const
{
    kept.granted = granted;
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
}

std::vector<CString> CKeptMappings::EndWork(bool bSucceeded, const GrantedMapping& granted, Clock::time_point now)
{
    for (KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort != m_work.nPort || kept.granted.bTcp != m_work.bTcp)
            continue;
        // Answered or not, the renewal ran: a failure is retried as any renewal's is.
        if (m_work.bAnnounced)
            kept.announcedDue.reset();
        if (m_work.bChecking) {
            OnCheckEnded(kept, bSucceeded, granted, now);
        } else if (bSucceeded && granted.nExternalPort != 0) {
            Granted(kept, granted, now);
            kept.nFailures = 0;
            kept.checkDue = now + m_checkInterval;
        } else {
            ++kept.nFailures;
            const auto retry = KeptRetryDelay(kept.nFailures, m_checkInterval);
            kept.due = now + std::max(RetryDelay(kept.nFailures, kept.expiry - now), retry);
            kept.checkDue = now + retry;
        }
    }
    const bool bAnswered = bSucceeded && (m_work.bChecking || granted.nExternalPort != 0);
    std::vector<CString> held = std::move(m_work.heldLines);
    // Held lines say why the router stopped answering (the first time only), or that the
    // mapping was lost; a check that found it in place, or one more failure, says nothing.
    const bool bSaysLost = std::find(held.begin(), held.end(), CString(LogText::kMappingLost)) != held.end();
    const bool bTell = m_work.bHolding && (bAnswered ? bSaysLost : !m_bUnanswered);
    DropHeld();
    m_work.bChecking = false;
    std::vector<CString> lines;
    if (bTell)
        lines = std::move(held);
    if (bAnswered == m_bUnanswered) {
        m_bUnanswered = !bAnswered;
        lines.push_back(bAnswered ? LogText::kKeptAnsweredAgain : LogText::kKeptUnanswered);
    }
    return lines;
}

// A check that found the mapping in place changes nothing but when the next one comes; one
// that made it anew brings the lease the router granted.
void CKeptMappings::OnCheckEnded(KeptMapping& kept, bool bSucceeded, const GrantedMapping& granted,
                                 Clock::time_point now)
{
    if (!bSucceeded) {
        ++kept.nFailures;
        kept.checkDue = now + KeptRetryDelay(kept.nFailures, m_checkInterval);
        return;
    }
    kept.nFailures = 0;
    kept.strReplacedAddress.Empty();
    kept.checkDue = now + m_checkInterval;
    if (m_work.bRegranted && granted.nExternalPort != 0)
        Granted(kept, granted, now);
}

std::optional<CString> CKeptMappings::CheckNow(const char* pszWhy,
                                               const std::function<bool(const GrantedMapping&)>& which,
                                               Clock::time_point now)
{
    bool bAny = false;
    for (KeptMapping& kept : m_kept) {
        if (!which(kept.granted))
            continue;
        kept.checkDue = std::min(kept.checkDue, now);
        bAny = true;
    }
    if (!bAny)
        return std::nullopt;
    return CString(pszWhy);
}

std::optional<CString> CKeptMappings::OnRouterRestarted(const CString& router, Clock::time_point now)
{
    return CheckNow(LogText::kRouterRestarted, [&](const GrantedMapping& granted) {
        return granted.strRouterHost == router;
    }, now);
}

// RFC 6887 section 14.1.3 and RFC 6886 section 3.2.1: the renewals wait a random spread so
// that the PCs behind one gateway do not all ask at once. The line says a restart when the
// epoch shows the grant lost (RFC 6887 section 8.5); else only that the gateway spoke.
std::optional<CString> CKeptMappings::OnGatewayAnnounced(const CString& gateway, std::uint32_t nEpoch,
                                                         Clock::time_point now, std::chrono::milliseconds wait)
{
    const std::int64_t nNow = SteadySecondsAt(now);
    std::erase_if(m_heard, [&](const HeardGateway& heard) { return now - heard.lastHeard > kAnnounceBurstGap; });
    const auto heard = std::find_if(m_heard.begin(), m_heard.end(),
                                    [&](const HeardGateway& each) { return each.gateway == gateway; });
    const bool bBurstGoesOn =
        heard != m_heard.end() &&
        !EpochShowsLostState(heard->nEpoch, SteadySecondsAt(heard->lastHeard), nEpoch, nNow);
    if (heard != m_heard.end())
        m_heard.erase(heard);
    m_heard.push_back(HeardGateway{gateway, now, nEpoch});
    if (bBurstGoesOn)
        return std::nullopt;
    bool bAny = false;
    bool bLost = false;
    for (KeptMapping& kept : m_kept) {
        const GatewayGrant* pAt = kept.granted.Gateway();
        if (!pAt || kept.granted.strRouterHost != gateway)
            continue;
        kept.announcedDue = now + wait;
        bAny = true;
        bLost = bLost || EpochShowsLostState(pAt->nEpoch, pAt->nEpochSeenAt, nEpoch, nNow);
    }
    if (!bAny)
        return std::nullopt;
    return CString(bLost ? LogText::kRouterRestarted : LogText::kGatewayAnnounced);
}

// The address a mapping forwards to left this PC while the router's network is still there:
// the PC took a new address on it, which the mapping moves to.
std::vector<CString> CKeptMappings::FollowAddresses(const SearchNetworks& networks, Clock::time_point now)
{
    std::vector<CString> lines;
    for (KeptMapping& kept : m_kept) {
        std::uint32_t nRouter = 0;
        if (!kept.bOwnAddress || OwnNetwork(networks, kept.granted.strInternalAddress) ||
            !ParseNetworkIpv4(kept.granted.strRouterHost, nRouter))
            continue;
        const LocalNetwork* pNetwork = NetworkHolding(networks.networks, nRouter);
        if (!pNetwork)
            continue;
        const CString address = NetworkIpv4Text(pNetwork->nAddress);
        lines.push_back(LogText::kAddressMoved + address + LogText::kAddressMovedEnd);
        if (kept.strReplacedAddress.IsEmpty())
            kept.strReplacedAddress = kept.granted.strInternalAddress;
        kept.granted.strInternalAddress = address;
        if (!kept.request.strAddress.IsEmpty())
            kept.request.strAddress = address;
        kept.checkDue = now;
    }
    return lines;
}
