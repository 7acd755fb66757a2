// The driver of every command: it starts each on the sessions, takes what they tell once
// they are off the stack, holds the deadline and the lead, and ends it with its outcome.
#include "control/control_point.h"

#include "control/known_mapping_lines.h"
#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/renewal_schedule.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/ipv4_text.h"

namespace {
// One overload for each alternative of a variant.
template <class... Handlers>
struct Visitor : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Visitor(Handlers...) -> Visitor<Handlers...>;

// Told by the text alone: the front ends checked the address as it was typed.
AddressFamily FamilyOf(const CString& address)
{
    const auto parsed = CSocketAddress::Parse(address);
    return parsed && parsed->IsIPv6() ? AddressFamily::Ipv6 : AddressFamily::Ipv4;
}
} // namespace

CControlPoint::CControlPoint()
{
    m_ledger.SetNotice([this](const CString& line) { OnLedgerNotice(line); });
    m_recall.SetNotice([this](const CString& line) { OnLedgerNotice(line); });
}

// A command may read the state file before its first line, which starts a new log: what
// the ledger says then follows that line rather than vanishing with the old log.
void CControlPoint::OnLedgerNotice(const CString& line)
{
    // Told from within a session's call, behind the lines it told before.
    if (m_events.HasIncoming()) {
        SessionEvent notice;
        notice.strText = line;
        notice.pSource = &m_ledger;
        m_events.Put(std::move(notice));
        return;
    }
    if (!m_log.Defer(line))
        Log(line);
}

void CControlPoint::TellPendingNotices()
{
    for (const CString& line : m_log.TakeDeferred())
        Log(line);
}

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_log.SetWindow(hWnd);
}

void CControlPoint::SetReach(const RouterReach& reach)
{
    m_settings.reach = reach;
}

void CControlPoint::MapPort(const MappingRequest& request)
{
    m_command.request = request;
    StartCommand(CommandMode::Map);
    m_events.Drain();
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    MappingRequest request = m_command.request;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.bForce = false;
    UnmapPort(request);
}

// The address and the map's own settings stay as the last map left them.
void CControlPoint::UnmapPort(const MappingRequest& request)
{
    m_command.request.nPort = request.nPort;
    m_command.request.bTcp = request.bTcp;
    m_command.request.strDescription = request.strDescription;
    m_command.request.bForce = request.bForce;
    m_command.request.strForceHint = request.strForceHint;
    StartCommand(CommandMode::Unmap);
    m_events.Drain();
}

void CControlPoint::ListMappings()
{
    StartCommand(CommandMode::List);
    m_events.Drain();
}

void CControlPoint::CheckNetwork()
{
    StartCommand(CommandMode::Check);
    m_events.Drain();
}

// A release goes to the router that granted the mapping, without a search.
void CControlPoint::ReleaseMapping(const MappingRequest& request, const GrantedMapping& granted)
{
    // Copied first: the caller may hand in this command's own GetGrantedMapping(), which is
    // cleared below.
    const GrantedMapping grantedCopy = granted;
    StartWithoutSearch(request, CommandMode::Release);
    SessionFor(grantedCopy).Release(m_command.request, grantedCopy);
    m_events.Drain();
}

void CControlPoint::ContinueAt(const RouterAt& router, const MappingRequest& request, bool bUnmap)
{
    if (router.IsGateway())
        ContinueOnGateway(request, bUnmap);
    else
        ContinueAtRouter(router.strDescriptionUrl, request, bUnmap);
}

// As if its URL had been given by hand: the description is read, no search goes out. The
// front end's own reach holds for the commands it starts itself.
void CControlPoint::ContinueAtRouter(const CString& descriptionUrl, const MappingRequest& request, bool bUnmap)
{
    const RouterReach given = m_settings.reach;
    if (!descriptionUrl.IsEmpty())
        m_settings.reach.strRouterUrl = descriptionUrl;
    if (bUnmap)
        UnmapPort(request);
    else
        MapPort(request);
    m_settings.reach = given;
}

// The gateway session keeps the lead it was given; the probe has nothing to add.
void CControlPoint::ContinueOnGateway(const MappingRequest& request, bool bUnmap)
{
    StartWithoutSearch(request, bUnmap ? CommandMode::Unmap : CommandMode::Map);
    RunOn(m_gateway);
    m_events.Drain();
}

// Ends what ran and takes the request over, by value: it may be this object's own.
void CControlPoint::StartWithoutSearch(MappingRequest request, CommandMode nMode)
{
    AbandonCommand();
    m_keeper.Interrupt();
    m_command.granted = GrantedMapping{};
    m_command.request = std::move(request);
    m_command.nMode = nMode;
}

CPortMappingSession& CControlPoint::SessionFor(const GrantedMapping& granted)
{
    return std::visit(Visitor{[this](const UpnpGrant&) -> CPortMappingSession& { return m_upnp; },
                              [this](const GatewayGrant&) -> CPortMappingSession& { return m_gateway; },
                              [this](const PinholeGrant&) -> CPortMappingSession& { return m_pinhole; }},
                      granted.at);
}

// With a search, the gateways are asked for PCP and NAT-PMP beside it. The probe starts
// before the search, which ends it with the command when it fails at once; after a
// remembered router's request, only once the command is seen to go on.
void CControlPoint::StartCommand(CommandMode nMode)
{
    AbandonCommand();
    m_keeper.Interrupt();
    m_command.granted = GrantedMapping{};
    m_command.nMode = nMode;
    m_log.ExpectFirstLine();
    m_command.check = CCheckProgress{};
    m_command.nLeadProtocol = MappingProtocol::Upnp;
    m_command.leadGateway = CSocketAddress();
    m_command.listedRecords = MappingState{};
    const RouterReach& reach = m_settings.reach;
    m_upnp.SetReach(reach);
    m_gateway.SetReach(reach);
    m_pinhole.SetReach(reach);
    // An IPv6 address is reached through the router's IPv6 firewall, not by forwarding:
    // a pinhole over UPnP, or a PCP mapping from a gateway that speaks PCP alone.
    const CString& address = ChosenAddress();
    const bool bChangesMapping = nMode == CommandMode::Map || nMode == CommandMode::Unmap;
    m_command.nFamily = bChangesMapping ? FamilyOf(address) : AddressFamily::Ipv4;
    if (m_command.nFamily == AddressFamily::Ipv6) {
        if (nMode == CommandMode::Unmap && UnmapKnownPcpV6(address))
            return;
        if (nMode == CommandMode::Map && reach.strRouterUrl.IsEmpty() &&
            m_probe.StartV6(address, InterfaceOfLocalIpv6(ReadLocalAddressesV6(), address)))
            m_leadChoice.Start();
        RunOn(m_pinhole);
        return;
    }
    // One reading of the networks serves the whole start: the probe, the memory and the
    // search all see the same ones, and each reading costs a few system calls. With no
    // address chosen, nothing of them decides whether a remembered router is asked: then
    // its request goes out first, and the UPnP session reads them after it.
    const bool bSearching = reach.strRouterUrl.IsEmpty();
    const bool bAddressChosen = !address.IsEmpty();
    m_recall.UseNetworks(bSearching && bAddressChosen ? ReadSearchNetworks() : SearchNetworks{});
    // A check hears every protocol as the network is now, and a router given by hand is no
    // network's: both go without the memory.
    const bool bRecalled = nMode == CommandMode::Map || nMode == CommandMode::Unmap || nMode == CommandMode::List;
    const std::optional<RememberedRouter> known = m_recall.Recall(bRecalled && bSearching);
    // A remembered router's request leaves before the probe: the router works on it while
    // the probe and the search go out.
    const bool bRouterFirst = known && !known->bGatewayOnly && AskRememberedFirst(*known);
    const bool bSessionReadsNetworks = bRouterFirst && !bAddressChosen;
    if (bSearching && !bAddressChosen && !bSessionReadsNetworks)
        m_recall.UseNetworks(ReadSearchNetworks());
    const bool bProbing = bSearching && !bRouterFirst && m_probe.Start(m_recall.Networks());
    const bool bGatewayKnown = known && known->bGatewayOnly && bProbing && LeadWithRememberedGateway(*known);
    if (nMode == CommandMode::Check) {
        m_checkWait.Start(kCheckWaitMs);
        // The way in behind a shared IPv4 address: the IPv6 firewall, read beside the rest;
        // with the router's URL given, nothing is searched for.
        const CString publicIpv6 =
            reach.strRouterUrl.IsEmpty() ? PublicIpv6Address(ReadLocalAddressesV6()) : CString();
        m_command.check.Start(!publicIpv6.IsEmpty());
        m_pinhole.Check(publicIpv6);
    }
    else if (bProbing)
        m_leadChoice.Start(bGatewayKnown);
    if (bGatewayKnown)
        m_natPmpHold.Start(kNatPmpHoldMs);
    if (bSearching && !bSessionReadsNetworks)
        m_upnp.UseNetworks(m_recall.Networks());
    const unsigned nCommand = ++m_command.nStarted;
    RunOn(m_upnp);
    m_events.Drain();
    // A search that failed at once ended the command, and a new one may have begun since.
    if (!bRouterFirst || m_command.nStarted != nCommand || m_command.nMode != nMode)
        return;
    if (bSessionReadsNetworks)
        m_recall.UseNetworks(m_upnp.GetNetworks());
    if (m_probe.Start(m_recall.Networks()))
        m_leadChoice.Start(false);
}

bool CControlPoint::AskRememberedFirst(const RememberedRouter& known)
{
    const CString url = known.strDescriptionUrl.c_str();
    if (!ServesChosenAddress(UrlHost(url)))
        return false;
    m_upnp.AskFirst(url, known.strUdn.c_str());
    return true;
}

// A gateway that answered alone last time may lead as soon as it answers again.
bool CControlPoint::LeadWithRememberedGateway(const RememberedRouter& known)
{
    const CString gateway = known.network.strGateway.c_str();
    if (!ServesChosenAddress(gateway))
        return false;
    m_upnp.OpenWith(LogText::kRememberedGateway + gateway);
    return true;
}

// The address a map is for, or the one chosen for every command; empty when none is.
const CString& CControlPoint::ChosenAddress() const
{
    const MappingRequest& request = m_command.request;
    return m_command.nMode == CommandMode::Map && !request.strAddress.IsEmpty() ? request.strAddress
                                                                               : m_settings.reach.strChosenAddress;
}

bool CControlPoint::ServesChosenAddress(const CString& host) const
{
    const CString& address = ChosenAddress();
    return address.IsEmpty() || m_recall.OnOneNetwork(host, address);
}

void CControlPoint::RunOn(CPortMappingSession& session)
{
    switch (m_command.nMode) {
    case CommandMode::Map:
        session.Map(m_command.request);
        break;
    case CommandMode::Unmap:
        session.Unmap(m_command.request);
        break;
    case CommandMode::List:
        session.List();
        break;
    case CommandMode::Check:
        m_upnp.Check();
        break;
    case CommandMode::None:
    case CommandMode::Release:
    case CommandMode::Renew:
        break;
    }
}

void CControlPoint::OnGatewayAnswered()
{
    if (m_command.nMode == CommandMode::Check) {
        EndCheckWhenSettled();
        return;
    }
    LeadWhenChosen();
}

// A UPnP router that leads goes on by itself; a gateway takes the command over.
void CControlPoint::LeadWhenChosen()
{
    const GatewayFacts* pLeader = m_probe.Leader();
    if (m_leadChoice.Choose(UpnpHeard(), pLeader != nullptr) != LeadProtocol::Gateway)
        return;
    // Whether the gateway speaks NAT-PMP too, which removes what PCP has no record of, comes
    // with the answer sent beside the PCP one: a gateway that leads at once waits for it a moment.
    if (m_natPmpHold.IsPending() && !pLeader->SpeaksNatPmp() && !pLeader->IsIpv6())
        return;
    m_natPmpHold.Cancel();
    LeadWithGateway(*pLeader);
}

void CControlPoint::LeadWithGateway(const GatewayFacts& facts)
{
    const GatewayLead lead = GatewayLead::From(facts);
    m_recall.OnGatewayLed(facts.gatewayAddress);
    StopProbe();
    Abandon(m_upnp);
    Abandon(m_pinhole);
    m_command.nLeadProtocol = lead.nProtocol;
    m_command.leadGateway = lead.gatewayAddress;
    m_gateway.SetLead(lead);
    RunOn(m_gateway);
}

void CControlPoint::WriteLog(const CString& text, bool bReplace)
{
    if (m_keeper.Hold(text))
        return;
    m_log.Write(text, bReplace);
    if (m_log.IsFirstLinePending())
        TellPendingNotices();
}

// One protocol leads from here on: the others stop asking, but for a check, which hears them all.
void CControlPoint::OnRouterFound()
{
    m_leadChoice.Stop();
    if (m_command.nMode != CommandMode::Check)
        StopProbe();
    if (m_log.Observer())
        m_log.Observer()->OnRouterFound();
}

void CControlPoint::OnMappingGranted(const GrantedMapping& granted)
{
    m_command.granted = granted;
    if (m_command.nMode == CommandMode::Renew)
        m_keeper.NoteRegranted();
    if (m_command.nMode == CommandMode::Map)
        m_keeper.OnMapGranted(m_command.request, granted);
}

void CControlPoint::OnSessionEnded(bool bSucceeded, const void* pSession)
{
    if (m_command.nMode == CommandMode::List)
        LogPinholes();
    if (m_command.nMode != CommandMode::Check) {
        EndCommand(bSucceeded);
        return;
    }
    // Both sessions end into here during a check: the firewall's and the search's.
    if (m_command.check.IsFirewallReading() && pSession == &m_pinhole)
        m_command.check.OnFirewallEnded();
    else
        m_command.check.OnUpnpEnded(bSucceeded);
    EndCheckWhenSettled();
}

void CControlPoint::EndCheckWhenSettled()
{
    CCheckProgress::Now now;
    now.bUpnpHeard = m_upnp.HasHeardRouter() || !m_upnp.GetRouterFacts().strUrl.IsEmpty();
    now.gateways = m_probe.GetFacts();
    now.bGatewayLeads = m_probe.Leader() != nullptr;
    now.bFirewallLetsIn = m_pinhole.GetFacts().LetsIn();
    if (const std::optional<bool> bSucceeded = m_command.check.Settled(now))
        EndCommand(*bSucceeded);
}

void CControlPoint::OnCheckWaitOver()
{
    m_command.check.OnWaitOver();
    EndCheckWhenSettled();
}

void CControlPoint::EndCommand(bool bSucceeded)
{
    AbandonCommand();
    TellPendingNotices();
    const CommandMode nEnded = m_command.nMode;
    m_command.nMode = CommandMode::None;
    if (nEnded == CommandMode::Renew) {
        m_keeper.OnWorkEnded(bSucceeded, m_command.granted);
        if (m_log.Observer())
            m_log.Observer()->OnKeptWorkEnded();
        return;
    }
    if (bSucceeded && (nEnded == CommandMode::Unmap || nEnded == CommandMode::Release))
        m_keeper.Forget(m_command.request.nPort, m_command.request.bTcp);
    if (nEnded == CommandMode::Unmap && m_command.nFamily == AddressFamily::Ipv4)
        LogStillOpen();
    m_keeper.Schedule();
    if (m_log.Observer()) {
        CommandOutcome outcome = Outcome();
        outcome.bSucceeded = bSucceeded;
        m_log.Observer()->OnCommandEnded(outcome);
    }
}

bool CControlPoint::UpnpHeard() const
{
    return m_command.nFamily == AddressFamily::Ipv6 ? m_pinhole.HasHeardRouter() : m_upnp.HasHeardRouter();
}

// Removed at the gateway that made it, with its nonce: a PCP gateway lists nothing back,
// and the record is the only way to it.
bool CControlPoint::UnmapKnownPcpV6(const CString& address)
{
    const MappingState known = m_ledger.Records();
    for (const PcpMappingRecord& record : known.mappings) {
        if (record.strInternal != address.str() || record.nExternalPort != m_command.request.nPort ||
            record.bTcp != m_command.request.bTcp)
            continue;
        const GatewayLead lead = GatewayLead::KnownPcpV6(record.strGateway.c_str(), address);
        m_command.nLeadProtocol = lead.nProtocol;
        m_gateway.SetLead(lead);
        m_gateway.UnmapKnown(m_command.request.nPort, m_command.request.bTcp);
        return true;
    }
    return false;
}

// The firewall lists no pinholes: a listing names those this PC opened and remembers, and
// the IPv6 mappings it made over PCP, which open the same way in.
void CControlPoint::LogPinholes()
{
    const std::int64_t nNow = m_ledger.Now();
    m_command.listedRecords = m_ledger.Records();
    std::erase_if(m_command.listedRecords.mappings, [](const PcpMappingRecord& record) {
        return FamilyOf(record.strInternal.c_str()) != AddressFamily::Ipv6;
    });
    if (!m_command.listedRecords.pinholes.empty() || !m_command.listedRecords.mappings.empty()) {
        Log(LogText::kPinholesOpened);
        for (const PinholeRecord& record : m_command.listedRecords.pinholes)
            Log(ShownDeviceText(PinholeRecordLine(record, nNow)));
        for (const PcpMappingRecord& record : m_command.listedRecords.mappings)
            Log(ShownDeviceText(PcpRecordLine(record, nNow)));
    }
    if (m_command.nLeadProtocol != MappingProtocol::Upnp) {
        const std::vector<PcpMappingRecord>& atGateway = m_gateway.GetListedMappings();
        m_command.listedRecords.mappings.insert(m_command.listedRecords.mappings.begin(), atGateway.begin(), atGateway.end());
    }
}

// An IPv4 unmap leaves the way in over IPv6 open: said, so that the port is not taken to be closed.
void CControlPoint::LogStillOpen()
{
    for (const CString& line : StillOpenLines(m_ledger.Records(), m_command.request.nPort, m_command.request.bTcp, m_settings.strUnmapCommand))
        Log(ShownDeviceText(line));
}

// Whatever the command still had going stops here: a late reply to it must not be judged
// as the reply to a later command's request.
void CControlPoint::AbandonCommand()
{
    m_answerDeadline.Cancel();
    m_leadChoice.Stop();
    m_checkWait.Cancel();
    StopProbe();
    AbandonSessions();
}

void CControlPoint::AbandonSessions()
{
    Abandon(m_upnp);
    Abandon(m_gateway);
    Abandon(m_pinhole);
}

void CControlPoint::SetRepeatWaits(const RepeatWaits& waits)
{
    m_upnp.SetRepeatWaits(waits);
    m_pinhole.SetRepeatWaits(waits);
}

bool CControlPoint::EndIfMade()
{
    if (m_command.nMode != CommandMode::Map || !m_upnp.EndIfMade())
        return false;
    m_events.Drain();
    return true;
}

void CControlPoint::EndWithoutRouter(const CString& line)
{
    if (m_command.nMode == CommandMode::None || m_command.nMode == CommandMode::Renew)
        return;
    AbandonSessions();
    Log(line);
    EndCommand(false);
}

void CControlPoint::OnAnswerOverdue()
{
    // What went unanswered after the router made the forwarding leaves it standing.
    if (EndIfMade())
        return;
    AbandonSessions();
    Log(LogText::kNoAnswerInTime);
    EndCommand(false);
}

// Kept work is a command of its own: it appends to the log and tells the observer nothing.
void CControlPoint::RunKept(const KeptWork& work)
{
    AbandonCommand();
    m_command.nMode = CommandMode::Renew;
    // Only a UPnP router can be asked whether it still holds a mapping without renewing it.
    if (work.bCheck && work.granted.Upnp())
        m_upnp.Verify(work.request, work.granted, work.strReplacedAddress);
    else
        SessionFor(work.granted).Renew(work.request, work.granted);
}

// Behind what the sessions told and the control point has not taken yet, where it would
// otherwise overtake it.
void CControlPoint::Tell(const CString& text, bool bReplace)
{
    if (!m_events.HasIncoming()) {
        WriteLog(text, bReplace);
        return;
    }
    SessionEvent line;
    line.nKind = bReplace ? SessionEvent::Kind::FirstLine : SessionEvent::Kind::Line;
    line.strText = text;
    line.pSource = this;
    m_events.Put(std::move(line));
}

void CControlPoint::OnSessionEvent(const SessionEvent& event)
{
    switch (event.nKind) {
    case SessionEvent::Kind::Line:
        if (event.pSource == &m_ledger)
            OnLedgerNotice(event.strText);
        else
            WriteLog(event.strText, false);
        return;
    case SessionEvent::Kind::FirstLine:
        WriteLog(event.strText, true);
        return;
    case SessionEvent::Kind::RouterFound:
        OnRouterFound();
        return;
    case SessionEvent::Kind::RequestSent:
        m_answerDeadline.Start(m_settings.nAnswerDeadlineMs);
        return;
    case SessionEvent::Kind::RequestDropped:
        m_answerDeadline.Cancel();
        return;
    case SessionEvent::Kind::MappingGranted:
        OnMappingGranted(*event.granted);
        return;
    case SessionEvent::Kind::Ended:
        OnSessionEnded(event.bSucceeded, event.pSource);
        return;
    case SessionEvent::Kind::RouterDescribed:
        m_recall.OnRouterDescribed(*event.router);
        return;
    case SessionEvent::Kind::GatewayAnswered:
        OnGatewayAnswered();
        return;
    }
}

void CControlPoint::StopProbe()
{
    m_natPmpHold.Cancel();
    m_probe.Stop();
    m_events.Discard(&m_probe);
}

CommandOutcome CControlPoint::Outcome() const
{
    CommandOutcome outcome;
    outcome.router.nProtocol = m_command.nLeadProtocol;
    outcome.router.gateway = m_command.leadGateway;
    const CString& url = m_upnp.GetRouterFacts().strUrl;
    if (!outcome.router.IsGateway()) {
        if (!m_settings.reach.strRouterUrl.IsEmpty())
            outcome.router.strDescriptionUrl = m_settings.reach.strRouterUrl;
        else if (!url.IsEmpty())
            outcome.router.strDescriptionUrl = CString("http://") + url;
    }
    outcome.strAddress = m_upnp.GetChosenAddress();
    if (!outcome.router.IsGateway()) {
        outcome.strPortHolder = m_upnp.GetRouterFacts().strPortHolder;
        outcome.removing = m_upnp.GetRouterFacts().removing;
    }
    outcome.granted = m_command.granted;
    return outcome;
}
