#include "control/mapping_keeper.h"

#include "control/log_texts.h"
#include "control/renewal_schedule.h"
#include "platform/clock.h"
#include "protocol/ipv4_text.h"

#include <random>

namespace {
bool IsLoopback(std::uint32_t nNetworkOrder)
{
    return reinterpret_cast<const std::uint8_t*>(&nNetworkOrder)[0] == 127;
}
} // namespace

CMappingKeeper::AnnounceWait CMappingKeeper::SystemAnnounceWait()
{
    static std::minstd_rand generator{std::random_device{}()};
    return [] { return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kAnnounceWaitMostMs)(generator)); };
}

void CMappingKeeper::OnMapGranted(const MappingRequest& request, const GrantedMapping& granted)
{
    if (!m_bEnabled || granted.nLeaseSeconds == 0)
        return;
    std::uint32_t nAddress = 0;
    const bool bOwnAddress = ParseNetworkIpv4(granted.strInternalAddress, nAddress) &&
                             NetworkOf(ReadSearchNetworks().networks, nAddress) != nullptr;
    m_kept.Add(request, granted, bOwnAddress, m_sleep.SteadyNow());
    StartWatch();
}

// The keeper counts by the steady clock, which a clock set by hand does not move; the time
// shown is where the wall clock will be then.
std::vector<KeptRenewalAt<std::chrono::system_clock>> CMappingKeeper::Renewals() const
{
    const auto steadyNow = m_sleep.SteadyNow();
    const auto wallNow = WallNow();
    std::vector<KeptRenewalAt<std::chrono::system_clock>> renewals;
    for (const KeptRenewalAt<CKeptMappings::Clock>& kept : m_kept.Renewals()) {
        const auto wait = std::chrono::duration_cast<std::chrono::system_clock::duration>(kept.due - steadyNow);
        renewals.push_back(KeptRenewalAt<std::chrono::system_clock>{kept.nPort, kept.bTcp, wallNow + wait});
    }
    return renewals;
}

void CMappingKeeper::Forget(unsigned nPort, bool bTcp)
{
    m_kept.Remove(nPort, bTcp);
    if (m_kept.IsEmpty()) {
        m_watchTimer.Cancel();
        m_restartWatch.Watch({}, 0);
    }
}

void CMappingKeeper::Schedule()
{
    m_dueTimer.Cancel();
    const auto due = m_kept.NextDue();
    if (!due || m_host.IsCommandRunning())
        return;
    m_dueTimer.Start(TimerMilliseconds(*due - m_sleep.SteadyNow()));
}

void CMappingKeeper::Interrupt()
{
    m_kept.DropHeld();
    m_dueTimer.Cancel();
}

void CMappingKeeper::OnDue()
{
    if (m_host.IsCommandRunning())
        return;
    if (const std::optional<KeptWork> work = m_kept.TakeDue(m_sleep.SteadyNow()))
        m_host.RunKept(*work);
    else
        Schedule();
}

void CMappingKeeper::OnWorkEnded(bool bSucceeded, const GrantedMapping& granted)
{
    Tell(m_kept.EndWork(bSucceeded, granted, m_sleep.SteadyNow()));
    Schedule();
}

void CMappingKeeper::Tell(const std::vector<CString>& lines)
{
    for (const CString& line : lines)
        m_host.LogKept(line);
}

// The routers are heard on the network of the first one; a router on this PC's own loopback
// (a daemon under test) is heard there. Starts the watch's tick unless it is pending.
void CMappingKeeper::StartWatch()
{
    const std::vector<CString> routers = m_kept.Routers();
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
    if (m_kept.IsEmpty())
        return;
    const auto now = m_sleep.SteadyNow();
    if (m_sleep.SleptSinceArmed())
        CheckSoon(m_kept.CheckNow(LogText::kSleepNoticed, [](const GrantedMapping&) { return true; }, now));
    const std::vector<CString> moved = m_kept.FollowAddresses(ReadSearchNetworks(), now);
    if (!moved.empty()) {
        Tell(moved);
        StartWatch();
        Schedule();
    }
    // Again each tick: a network that was not up yet may be by now.
    StartWatch();
}

void CMappingKeeper::OnRouterRestarted(const CString& router, std::optional<std::uint32_t> epoch)
{
    const auto now = m_sleep.SteadyNow();
    CheckSoon(epoch ? m_kept.OnGatewayAnnounced(router, *epoch, now, m_announceWait())
                    : m_kept.OnRouterRestarted(router, now));
}

void CMappingKeeper::CheckSoon(const std::optional<CString>& line)
{
    if (!line)
        return;
    Tell({*line});
    Schedule();
}
