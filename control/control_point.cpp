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
    m_routers.SetNotice([this](const CString& line) { OnLedgerNotice(line); });
}

// A command may read the state file before its first line, which starts a new log: what
// the ledger says then follows that line rather than vanishing with the old log.
void CControlPoint::OnLedgerNotice(const CString& line)
{
    if (m_bFirstLinePending)
        m_pendingNotices.push_back(line);
    else
        Log(line);
}

void CControlPoint::TellPendingNotices()
{
    m_bFirstLinePending = false;
    const std::vector<CString> notices = std::move(m_pendingNotices);
    m_pendingNotices.clear();
    for (const CString& line : notices)
        Log(line);
}

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_hLogWnd = hWnd;
}

void CControlPoint::SetReach(const RouterReach& reach)
{
    m_reach = reach;
}

void CControlPoint::MapPort(const MappingRequest& request)
{
    m_lastMap = request;
    StartCommand(CommandMode::Map);
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    m_lastMap.nPort = nPort;
    m_lastMap.bTcp = bTcp;
    StartCommand(CommandMode::Unmap);
}

void CControlPoint::ListMappings()
{
    StartCommand(CommandMode::List);
}

void CControlPoint::CheckNetwork()
{
    StartCommand(CommandMode::Check);
}

// A release goes to the router that granted the mapping, without a search.
void CControlPoint::ReleaseMapping(const MappingRequest& request, const GrantedMapping& granted)
{
    // Copied first: the caller may hand in this command's own GetGrantedMapping(), which is
    // cleared below.
    const GrantedMapping grantedCopy = granted;
    StartWithoutSearch(request, CommandMode::Release);
    SessionFor(grantedCopy).Release(m_lastMap, grantedCopy);
}

// The gateway session keeps the lead it was given; the probe has nothing to add.
void CControlPoint::ContinueOnGateway(const MappingRequest& request, bool bUnmap)
{
    StartWithoutSearch(request, bUnmap ? CommandMode::Unmap : CommandMode::Map);
    RunOn(m_gateway);
}

// Ends what ran and takes the request over, by value: it may be this object's own.
void CControlPoint::StartWithoutSearch(MappingRequest request, CommandMode nMode)
{
    AbandonCommand();
    EndHolding();
    m_renewalTimer.Cancel();
    m_granted = GrantedMapping{};
    m_lastMap = std::move(request);
    m_nMode = nMode;
}

CPortMappingSession& CControlPoint::SessionFor(const GrantedMapping& granted)
{
    switch (granted.nProtocol) {
    case MappingProtocol::Upnp: return m_upnp;
    case MappingProtocol::Pinhole: return m_pinhole;
    case MappingProtocol::Pcp:
    case MappingProtocol::NatPmp: break;
    }
    return m_gateway;
}

// With a search, the gateways are asked for PCP and NAT-PMP beside it. The probe starts
// before the search, which ends it with the command when it fails at once; after a
// remembered router's request, only once the command is seen to go on.
void CControlPoint::StartCommand(CommandMode nMode)
{
    AbandonCommand();
    EndHolding();
    m_renewalTimer.Cancel();
    m_granted = GrantedMapping{};
    m_nMode = nMode;
    m_bFirstLinePending = true;
    m_check = CheckProgress{};
    m_nLeadProtocol = MappingProtocol::Upnp;
    m_leadGateway = CSocketAddress();
    m_listedRecords = MappingState{};
    m_upnp.SetReach(m_reach);
    m_gateway.SetReach(m_reach);
    m_pinhole.SetReach(m_reach);
    // An IPv6 address is reached through the router's IPv6 firewall, not by forwarding:
    // a pinhole over UPnP, or a PCP mapping from a gateway that speaks PCP alone.
    const CString& address = ChosenAddress();
    const bool bChangesMapping = nMode == CommandMode::Map || nMode == CommandMode::Unmap;
    m_nFamily = bChangesMapping ? FamilyOf(address) : AddressFamily::Ipv4;
    if (m_nFamily == AddressFamily::Ipv6) {
        if (nMode == CommandMode::Unmap && UnmapKnownPcpV6(address))
            return;
        if (nMode == CommandMode::Map && m_reach.strRouterUrl.IsEmpty() &&
            m_probe.StartV6(address, InterfaceOfLocalIpv6(ReadLocalAddressesV6(), address)))
            m_leadChoice.Start();
        RunOn(m_pinhole);
        return;
    }
    // One reading of the networks serves the whole start: the probe, the memory and the
    // search all see the same ones, and each reading costs a few system calls. With no
    // address chosen, nothing of them decides whether a remembered router is asked: then
    // its request goes out first, and the UPnP session reads them after it.
    const bool bSearching = m_reach.strRouterUrl.IsEmpty();
    const bool bAddressChosen = !address.IsEmpty();
    m_networks = bSearching && bAddressChosen ? ReadSearchNetworks() : SearchNetworks{};
    const std::optional<RememberedRouter> known = RecallNetwork(nMode);
    // A remembered router's request leaves before the probe: the router works on it while
    // the probe and the search go out.
    const bool bRouterFirst = known && !known->bGatewayOnly && AskRememberedFirst(*known);
    const bool bSessionReadsNetworks = bRouterFirst && !bAddressChosen;
    if (bSearching && !bAddressChosen && !bSessionReadsNetworks)
        m_networks = ReadSearchNetworks();
    const bool bProbing = bSearching && !bRouterFirst && m_probe.Start(m_networks);
    const bool bGatewayKnown = known && known->bGatewayOnly && bProbing && LeadWithRememberedGateway(*known);
    if (nMode == CommandMode::Check) {
        m_checkWait.Start(kCheckWaitMs);
        // The way in behind a shared IPv4 address: the IPv6 firewall, read beside the rest;
        // with the router's URL given, nothing is searched for.
        const CString publicIpv6 =
            m_reach.strRouterUrl.IsEmpty() ? PublicIpv6Address(ReadLocalAddressesV6()) : CString();
        m_check.bFirewallReading = !publicIpv6.IsEmpty();
        m_pinhole.Check(publicIpv6);
    }
    else if (bProbing)
        m_leadChoice.Start(bGatewayKnown);
    if (bSearching && !bSessionReadsNetworks)
        m_upnp.UseNetworks(m_networks);
    const unsigned nCommand = ++m_nCommandsStarted;
    RunOn(m_upnp);
    // A search that failed at once ended the command, and a new one may have begun since.
    if (!bRouterFirst || m_nCommandsStarted != nCommand || m_nMode != nMode)
        return;
    if (bSessionReadsNetworks)
        m_networks = m_upnp.GetNetworks();
    if (m_probe.Start(m_networks))
        m_leadChoice.Start(false);
}

// A check hears every protocol as the network is now, and a router given by hand is no
// network's: both go without the memory. What the memory held for this network, if any.
std::optional<RememberedRouter> CControlPoint::RecallNetwork(CommandMode nMode)
{
    m_network.reset();
    m_recalled.reset();
    const bool bRecalled = nMode == CommandMode::Map || nMode == CommandMode::Unmap || nMode == CommandMode::List;
    if (!bRecalled || !m_reach.strRouterUrl.IsEmpty())
        return std::nullopt;
    const std::optional<DefaultRoute> route = ReadDefaultRoute();
    if (!route)
        return std::nullopt;
    m_network = NetworkKeyOf(*route);
    m_recalled = m_routers.Find(*m_network);
    return m_recalled;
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
    return m_nMode == CommandMode::Map && !m_lastMap.strAddress.IsEmpty() ? m_lastMap.strAddress
                                                                          : m_reach.strChosenAddress;
}

bool CControlPoint::ServesChosenAddress(const CString& host) const
{
    const CString& address = ChosenAddress();
    return address.IsEmpty() || OnOneNetwork(host, address);
}

// Whether both dotted addresses lie on the one of this PC's networks, as the command
// read them at its start, that holds the first.
bool CControlPoint::OnOneNetwork(const CString& first, const CString& second) const
{
    std::uint32_t nFirst = 0;
    std::uint32_t nSecond = 0;
    if (!ParseNetworkIpv4(first, nFirst) || !ParseNetworkIpv4(second, nSecond))
        return false;
    const LocalNetwork* pNetwork = NetworkHolding(m_networks.networks, nFirst);
    return pNetwork && pNetwork->Contains(nSecond);
}

// Only a router on the default gateway's own network belongs to the network the key
// names: one found behind another of the PC's networks (a VPN's default route, say) would
// be asked at once where the search would not have found it.
void CControlPoint::OnRouterDescribed(const DescribedRouter& router)
{
    if (!m_network || !OnOneNetwork(m_network->strGateway.c_str(), UrlHost(router.strDescriptionUrl)))
        return;
    RememberedRouter remembered;
    remembered.network = *m_network;
    remembered.strDescriptionUrl = router.strDescriptionUrl.str();
    remembered.strControlUrl = router.strControlUrl.str();
    remembered.strServiceType = router.strServiceType.str();
    remembered.strUdn = router.strUdn.str();
    RememberNetwork(remembered);
}

// What the memory gave at the start needs no second reading of the file to be kept. A
// gateway the system had not resolved at the start (nothing had been sent to it yet) has
// answered since: its record is kept under its link-layer address, which another network
// with the same gateway address does not share.
void CControlPoint::RememberNetwork(RememberedRouter router)
{
    if (router.network.strLinkAddress.empty()) {
        if (const std::optional<DefaultRoute> route = ReadDefaultRoute()) {
            NetworkKey now = NetworkKeyOf(*route);
            if (now.strInterface == router.network.strInterface && now.strGateway == router.network.strGateway)
                router.network = std::move(now);
        }
    }
    if (m_recalled && m_recalled->SameAs(router))
        return;
    m_routers.Remember(router);
}

void CControlPoint::RunOn(CPortMappingSession& session)
{
    switch (m_nMode) {
    case CommandMode::Map:
        session.Map(m_lastMap);
        break;
    case CommandMode::Unmap:
        session.Unmap(m_lastMap.nPort, m_lastMap.bTcp);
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

void CControlPoint::OnGatewayAnswered(const GatewayFacts&)
{
    if (m_nMode == CommandMode::Check) {
        EndCheckWhenSettled();
        return;
    }
    LeadWhenChosen();
}

// A UPnP router that leads goes on by itself; a gateway takes the command over.
void CControlPoint::LeadWhenChosen()
{
    const GatewayFacts* pLeader = m_probe.Leader();
    if (m_leadChoice.Choose(UpnpHeard(), pLeader != nullptr) == LeadProtocol::Gateway)
        LeadWithGateway(*pLeader);
}

void CControlPoint::LeadWithGateway(const GatewayFacts& facts)
{
    const GatewayLead lead = GatewayLead::From(facts);
    // Next time this gateway may lead at once; one of another network is not this one's.
    if (m_network && facts.gatewayAddress.ToString().str() == m_network->strGateway) {
        RememberedRouter remembered;
        remembered.network = *m_network;
        remembered.bGatewayOnly = true;
        RememberNetwork(remembered);
    }
    m_probe.Stop();
    m_upnp.Abandon();
    m_pinhole.Abandon();
    m_nLeadProtocol = lead.nProtocol;
    m_leadGateway = lead.gatewayAddress;
    m_gateway.SetLead(lead);
    RunOn(m_gateway);
}

void CControlPoint::WriteLog(const CString& text, bool bReplace)
{
    if (m_bHolding) {
        m_heldLines.push_back(text);
        return;
    }
    WriteLine(text, bReplace);
    if (m_bFirstLinePending)
        TellPendingNotices();
}

void CControlPoint::WriteLine(const CString& text, bool bReplace)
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
    // A long listing logs thousands of lines: setting the whole log for each made it
    // quadratic, so a pane that can take the new line alone gets only that.
    if (bReplace || !AppendWindowText(m_hLogWnd, line))
        SetWindowText(m_hLogWnd, m_strLog);
}

// One protocol leads from here on: the others stop asking, but for a check, which hears them all.
void CControlPoint::OnRouterFound()
{
    m_leadChoice.Stop();
    if (m_nMode != CommandMode::Check)
        m_probe.Stop();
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
    m_bRegranted = m_nMode == CommandMode::Renew;
    if (m_nMode == CommandMode::Map && m_bKeepAlive && granted.nLeaseSeconds != 0)
        Keep(granted);
}

void CControlPoint::OnSessionEnded(bool bSucceeded)
{
    if (m_nMode == CommandMode::List)
        LogPinholes();
    if (m_nMode != CommandMode::Check) {
        EndCommand(bSucceeded);
        return;
    }
    // Both sessions end into here during a check: the firewall's reading is the one that
    // is no longer under way.
    if (m_check.bFirewallReading && !m_pinhole.IsChecking()) {
        m_check.bFirewallReading = false;
        EndCheckWhenSettled();
        return;
    }
    m_check.bUpnpEnded = true;
    m_check.bUpnpSucceeded = bSucceeded;
    EndCheckWhenSettled();
}

void CControlPoint::EndCheckWhenSettled()
{
    if (m_check.bFirewallReading && !m_check.bWaitOver)
        return;
    if (!m_check.bUpnpEnded) {
        // A router still in its exchanges is waited for, under the answer deadline.
        const bool bUpnpHeard = m_upnp.HasHeardRouter() || !m_upnp.GetRouterFacts().strUrl.IsEmpty();
        if (!m_check.bWaitOver || bUpnpHeard)
            return;
    } else if (!m_check.bWaitOver) {
        for (const GatewayFacts& facts : m_probe.GetFacts()) {
            if (!(facts.bPcp || facts.bPcpRefused) || !facts.SpeaksNatPmp())
                return;
        }
    }
    EndCommand(DidUpnpCheckSucceed() || m_probe.Leader() != nullptr || m_pinhole.GetFacts().LetsIn());
}

void CControlPoint::OnCheckWaitOver()
{
    m_check.bWaitOver = true;
    EndCheckWhenSettled();
}

void CControlPoint::EndCommand(bool bSucceeded)
{
    AbandonCommand();
    TellPendingNotices();
    const CommandMode nEnded = m_nMode;
    m_nMode = CommandMode::None;
    if (nEnded == CommandMode::Renew) {
        OnRenewalEnded(bSucceeded);
        return;
    }
    if (bSucceeded && (nEnded == CommandMode::Unmap || nEnded == CommandMode::Release))
        Forget(m_lastMap.nPort, m_lastMap.bTcp);
    if (nEnded == CommandMode::Unmap && m_nFamily == AddressFamily::Ipv4)
        LogStillOpen();
    ScheduleRenewal();
    if (m_pObserver)
        m_pObserver->OnCommandEnded(bSucceeded);
}

bool CControlPoint::UpnpHeard() const
{
    return m_nFamily == AddressFamily::Ipv6 ? m_pinhole.HasHeardRouter() : m_upnp.HasHeardRouter();
}

// Removed at the gateway that made it, with its nonce: a PCP gateway lists nothing back,
// and the record is the only way to it.
bool CControlPoint::UnmapKnownPcpV6(const CString& address)
{
    const MappingState known = m_ledger.Records();
    for (const PcpMappingRecord& record : known.mappings) {
        if (record.strInternal != address.str() || record.nPort != m_lastMap.nPort || record.bTcp != m_lastMap.bTcp)
            continue;
        const GatewayLead lead = GatewayLead::KnownPcpV6(record.strGateway.c_str(), address);
        m_nLeadProtocol = lead.nProtocol;
        m_gateway.SetLead(lead);
        m_gateway.UnmapKnown(m_lastMap.nPort, m_lastMap.bTcp);
        return true;
    }
    return false;
}

// The firewall lists no pinholes: a listing names those this PC opened and remembers, and
// the IPv6 mappings it made over PCP, which open the same way in.
void CControlPoint::LogPinholes()
{
    const std::int64_t nNow = m_ledger.Now();
    m_listedRecords = m_ledger.Records();
    std::erase_if(m_listedRecords.mappings, [](const PcpMappingRecord& record) {
        return FamilyOf(record.strInternal.c_str()) != AddressFamily::Ipv6;
    });
    if (!m_listedRecords.pinholes.empty() || !m_listedRecords.mappings.empty()) {
        Log(LogText::kPinholesOpened);
        for (const PinholeRecord& record : m_listedRecords.pinholes)
            Log(ShownDeviceText(PinholeRecordLine(record, nNow)));
        for (const PcpMappingRecord& record : m_listedRecords.mappings)
            Log(ShownDeviceText(PcpRecordLine(record, nNow)));
    }
    if (m_nLeadProtocol != MappingProtocol::Upnp) {
        const std::vector<PcpMappingRecord>& atGateway = m_gateway.GetListedMappings();
        m_listedRecords.mappings.insert(m_listedRecords.mappings.begin(), atGateway.begin(), atGateway.end());
    }
}

// An IPv4 unmap leaves the way in over IPv6 open: said, so that the port is not taken to be closed.
void CControlPoint::LogStillOpen()
{
    for (const CString& line : StillOpenLines(m_ledger.Records(), m_lastMap.nPort, m_lastMap.bTcp, m_strUnmapCommand))
        Log(ShownDeviceText(line));
}

// Whatever the command still had going stops here: a late reply to it must not be judged
// as the reply to a later command's request.
void CControlPoint::AbandonCommand()
{
    m_answerDeadline.Cancel();
    m_leadChoice.Stop();
    m_checkWait.Cancel();
    m_probe.Stop();
    m_upnp.Abandon();
    m_gateway.Abandon();
    m_pinhole.Abandon();
}

void CControlPoint::SetRepeatWaits(const RepeatWaits& waits)
{
    m_upnp.SetRepeatWaits(waits);
    m_pinhole.SetRepeatWaits(waits);
}

bool CControlPoint::EndIfMade()
{
    return m_nMode == CommandMode::Map && m_upnp.EndIfMade();
}

void CControlPoint::OnAnswerOverdue()
{
    // What went unanswered after the router made the forwarding leaves it standing.
    if (EndIfMade())
        return;
    m_upnp.Abandon();
    m_gateway.Abandon();
    m_pinhole.Abandon();
    Log(LogText::kNoAnswerInTime);
    EndCommand(false);
}
