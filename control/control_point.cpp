#include "control/control_point.h"

#include "control/log_texts.h"

#include <algorithm>

namespace {
// Renewals are never closer together than this, whatever lease a router grants.
constexpr std::chrono::seconds kShortestRenewal{4};

std::chrono::milliseconds RenewalDelay(unsigned nLeaseSeconds)
{
    return std::max<std::chrono::milliseconds>(kShortestRenewal, std::chrono::milliseconds(nLeaseSeconds) * 500);
}

// A failed renewal is tried again sooner each time the lease runs shorter: 4 s, doubling,
// but at half of what is left of the lease once that is less.
std::chrono::milliseconds RetryDelay(int nFailures, std::chrono::steady_clock::duration left)
{
    const std::chrono::milliseconds backoff = kShortestRenewal * (1 << std::min(nFailures - 1, 6));
    const auto halfLeft = std::chrono::duration_cast<std::chrono::milliseconds>(left / 2);
    return std::max<std::chrono::milliseconds>(kShortestRenewal, std::min(backoff, halfLeft));
}
} // namespace

CControlPoint::CControlPoint() = default;

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_hLogWnd = hWnd;
}

void CControlPoint::MapPort(const MappingRequest& request)
{
    m_lastMap = request;
    BeginCommand(Running::Map).Map(request);
}

void CControlPoint::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    MapPort(request);
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    m_lastMap.nPort = nPort;
    m_lastMap.bTcp = bTcp;
    BeginCommand(Running::Unmap).Unmap(nPort, bTcp);
}

void CControlPoint::ListMappings()
{
    BeginCommand(Running::List).List();
}

void CControlPoint::ReleaseMapping(const MappingRequest& request, const GrantedMapping& granted)
{
    m_lastMap = request;
    BeginCommand(Running::Release).Release(request, granted);
}

CPortMappingSession& CControlPoint::BeginCommand(Running nRunning)
{
    AbandonCommand();
    m_renewalTimer.Cancel();
    m_granted = GrantedMapping{};
    m_nRunning = nRunning;
    return m_upnp;
}

void CControlPoint::Log(const CString& text, bool bReplace)
{
    if (m_pObserver)
        m_pObserver->OnLogLine(text, bReplace);
    if (!IsWindow(m_hLogWnd))
        return;
    const CString line = text + "\r\n";
    if (bReplace)
        m_strLog = line;
    else
        m_strLog += line;
    SetWindowText(m_hLogWnd, m_strLog);
}

void CControlPoint::OnRouterFound()
{
    if (m_pObserver)
        m_pObserver->OnRouterFound();
}

void CControlPoint::OnRequestSent()
{
    m_answerDeadline.Start(m_nAnswerDeadlineMs);
}

void CControlPoint::OnMappingGranted(const GrantedMapping& granted)
{
    m_granted = granted;
    if (m_nRunning == Running::Map && m_bKeepAlive && granted.nLeaseSeconds != 0)
        Keep(granted);
}

void CControlPoint::OnSessionEnded(bool bSucceeded)
{
    EndCommand(bSucceeded);
}

void CControlPoint::EndCommand(bool bSucceeded)
{
    AbandonCommand();
    const Running nEnded = m_nRunning;
    m_nRunning = Running::Nothing;
    if (nEnded == Running::Renewal) {
        OnRenewalEnded(bSucceeded);
        return;
    }
    if (bSucceeded && (nEnded == Running::Unmap || nEnded == Running::Release))
        Forget(m_lastMap.nPort, m_lastMap.bTcp);
    ScheduleRenewal();
    if (m_pObserver)
        m_pObserver->OnCommandEnded(bSucceeded);
}

void CControlPoint::Keep(const GrantedMapping& granted)
{
    Forget(granted.nInternalPort, granted.bTcp);
    KeptMapping kept;
    kept.request = m_lastMap;
    kept.granted = granted;
    const Clock::time_point now = Clock::now();
    kept.due = now + RenewalDelay(granted.nLeaseSeconds);
    kept.expiry = now + std::chrono::seconds(granted.nLeaseSeconds);
    m_kept.push_back(kept);
}

void CControlPoint::Forget(unsigned nPort, bool bTcp)
{
    std::erase_if(m_kept, [&](const KeptMapping& kept) {
        return kept.granted.nInternalPort == nPort && kept.granted.bTcp == bTcp;
    });
}

void CControlPoint::ScheduleRenewal()
{
    m_renewalTimer.Cancel();
    if (m_kept.empty() || m_nRunning != Running::Nothing)
        return;
    Clock::time_point due = m_kept.front().due;
    for (const KeptMapping& kept : m_kept)
        due = std::min(due, kept.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    m_renewalTimer.Start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void CControlPoint::OnRenewalDue()
{
    if (m_nRunning != Running::Nothing || m_kept.empty())
        return;
    auto next = std::min_element(m_kept.begin(), m_kept.end(),
                                 [](const KeptMapping& a, const KeptMapping& b) { return a.due < b.due; });
    m_nRenewingPort = next->granted.nInternalPort;
    m_bRenewingTcp = next->granted.bTcp;
    MappingRequest request = next->request;
    request.nLeaseSeconds = next->granted.nLeaseAsked;
    const GrantedMapping granted = next->granted;
    AbandonCommand();
    m_nRunning = Running::Renewal;
    m_upnp.Renew(request, granted);
}

void CControlPoint::OnRenewalEnded(bool bSucceeded)
{
    const Clock::time_point now = Clock::now();
    for (KeptMapping& kept : m_kept) {
        if (kept.granted.nInternalPort != m_nRenewingPort || kept.granted.bTcp != m_bRenewingTcp)
            continue;
        if (bSucceeded && m_granted.nExternalPort != 0) {
            kept.granted = m_granted;
            kept.nFailures = 0;
            kept.due = now + RenewalDelay(m_granted.nLeaseSeconds);
            kept.expiry = now + std::chrono::seconds(m_granted.nLeaseSeconds);
        } else {
            kept.due = now + RetryDelay(++kept.nFailures, kept.expiry - now);
        }
    }
    ScheduleRenewal();
}

// Whatever the command still had going stops here: a late reply to it must not be judged
// as the reply to a later command's request.
void CControlPoint::AbandonCommand()
{
    m_answerDeadline.Cancel();
    m_upnp.Abandon();
}

void CControlPoint::OnAnswerOverdue()
{
    m_upnp.Abandon();
    Log(LogText::kNoAnswerInTime, false);
    EndCommand(false);
}
