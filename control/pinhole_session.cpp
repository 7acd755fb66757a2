#include "control/pinhole_session.h"

#include "control/device_failure_line.h"
#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/control_url.h"
#include "protocol/description.h"
#include "protocol/device_reply.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/lease_words.h"
#include "protocol/pinhole.h"
#include "protocol/upnp_errors.h"
#include "protocol/upnp_names.h"
#include "protocol/url_host.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kSearchRepeatMs = 1000;
constexpr int kSearchHintMs = 4000;
// How long an IPv4 answer waits for one over IPv6, which names the router's IPv6 address.
constexpr int kIpv4AnswerHoldMs = 1000;

CString Number(unsigned nValue)
{
    CString text;
    text.Format("%u", nValue);
    return text;
}

// The interface of one of this PC's IPv6 addresses: where the search must leave, since
// ff02::c is a group of each link.
unsigned InterfaceOf(const CString& address)
{
    return InterfaceOfLocalIpv6(ReadLocalAddressesV6(), address);
}

UpnpError ShownError(UpnpError error)
{
    error.strDescription = ShownDeviceText(error.strDescription);
    return error;
}
} // namespace

CPinholeSession::CPinholeSession(CSessionHost& host, CMappingLedger& ledger) : m_host(host), m_ledger(ledger)
{
    m_deviceSocket.m_pOwner = this;
}

CPinholeSession::~CPinholeSession() = default;

unsigned CPinholeSession::LeaseAsked(unsigned nLeaseSeconds)
{
    return nLeaseSeconds == 0 ? kLongestLeaseSeconds : std::min(nLeaseSeconds, kLongestLeaseSeconds);
}

void CPinholeSession::Map(const MappingRequest& request)
{
    Abandon();
    m_request = request;
    m_strAddress = request.strAddress.IsEmpty() ? m_reach.strChosenAddress : request.strAddress;
    m_request.strAddress = m_strAddress;
    m_granted = GrantedMapping{};
    m_step = Step::Open;
    m_bOwnAddress = InterfaceOf(m_strAddress) != 0;
    if (m_reach.strRouterUrl.IsEmpty()) {
        StartSearch();
        return;
    }
    const CString url = UrlWithoutScheme(m_reach.strRouterUrl);
    StartLog(CString(LogText::kRouterUrlGiven) + ShownDeviceText(m_reach.strRouterUrl));
    if (!SplitDeviceUrl(url).IsValid()) {
        Log(LogText::kUrlNotValid);
        EndCommand(false);
        return;
    }
    RequestDescription(url, SplitDeviceUrl(url).strHost);
}

// IGD has no look-up of a pinhole by port: only one this PC opened, and remembered, can
// be closed.
void CPinholeSession::Unmap(unsigned nPort, bool bTcp)
{
    Abandon();
    m_request = MappingRequest{};
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    m_strAddress = m_reach.strChosenAddress;
    m_request.strAddress = m_strAddress;
    m_bOwnAddress = InterfaceOf(m_strAddress) != 0;
    m_step = Step::Close;
    const MappingState known = m_ledger.Records();
    const PinholeRecord* pKnown = nullptr;
    for (const PinholeRecord& record : known.pinholes) {
        if (record.strInternal == m_strAddress.str() && record.nPort == nPort && record.bTcp == bTcp)
            pKnown = &record;
    }
    if (!pKnown) {
        StartLog(LogText::kNoPinholeKnown + Number(nPort) + LogText::kNoPinholeKnownEnd);
        EndCommand(false);
        return;
    }
    const CString url = UrlWithoutScheme(CString(pKnown->strRouter));
    const DeviceUrl parts = SplitDeviceUrl(url);
    m_strDeviceHost = parts.strHost;
    m_nDevicePort = static_cast<unsigned>(parts.nPort);
    m_strControlUrl = CString("/") + parts.strPath;
    m_strPinholeId = Number(pKnown->nPinholeId);
    StartLog(LogText::kPinholeAt + ShownDeviceText(url));
    SendDeletePinhole(false);
}

void CPinholeSession::Check(const CString& address)
{
    Abandon();
    m_request = MappingRequest{};
    m_strAddress = address;
    m_facts = FirewallFacts{};
    m_facts.strAddress = address;
    // Without a public IPv6 address there is nothing to let in.
    if (address.IsEmpty()) {
        m_step = Step::None;
        return;
    }
    m_step = Step::Check;
    StartSearch();
}

void CPinholeSession::List()
{
    EndCommand(false);
}

void CPinholeSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    StartAtKnownRouter(request, granted);
    m_step = Step::Renew;
    SendUpdatePinhole(false);
}

void CPinholeSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    StartAtKnownRouter(request, granted);
    m_step = Step::Close;
    SendDeletePinhole(false);
}

void CPinholeSession::StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted)
{
    Abandon();
    m_request = request;
    m_granted = granted;
    m_strAddress = granted.strInternalAddress;
    m_request.strAddress = m_strAddress;
    m_bOwnAddress = true;
    m_strDeviceHost = granted.strRouterHost;
    m_nDevicePort = granted.nRouterPort;
    m_strControlUrl = granted.strControlUrl;
    m_strPinholeId = Number(granted.nPinholeId);
}

void CPinholeSession::Abandon()
{
    EndSearch();
    m_deviceSocket.Close();
    m_command.nKind = NoRequest;
}

void CPinholeSession::EndCommand(bool bSucceeded)
{
    Abandon();
    m_step = Step::None;
    m_host.OnSessionEnded(bSucceeded);
}

void CPinholeSession::StartSearch()
{
    if (!AfxSocketInit()) {
        Log(LogText::kSocketInitFailed);
        EndCommand(false);
        return;
    }
    StartLog(LogText::kSearchStarted);
    // Sent from the address the pinhole is for when it is this PC's: the router answers
    // there, on its link. Another PC's address is the router's to refuse; the search then
    // goes out from this PC's own global address, since one sent to the group from no
    // address in particular leaves from the link-local one, whose answer names another host.
    m_bOwnAddress = InterfaceOf(m_strAddress) != 0;
    const CString searchAddress = m_bOwnAddress ? m_strAddress : PublicIpv6Address(ReadLocalAddressesV6());
    const unsigned nInterface = InterfaceOf(searchAddress);
    m_nSearchInterface = nInterface;
    const auto local =
        searchAddress.IsEmpty() ? CSocketAddress::Any(AF_INET6) : CSocketAddress::Parse(searchAddress);
    if (!local || !m_searchSocket.Create(*local, SOCK_DGRAM, FD_ALL_EVENTS)) {
        Log(LogText::kSocketCreateFailed);
        EndCommand(false);
        return;
    }
    if (nInterface != 0) {
        CSocketAddress onLink = *local;
        onLink.SetScopeId(nInterface);
        m_searchSocket.SetMulticastInterface(onLink);
    }
    m_bLedOn = false;
    m_searchGateways.clear();
    // As over IPv4: where the group has no route, or the network drops it, the default
    // gateways may still answer a search sent to them.
    if (!SendSearch(kServiceType)) {
        m_searchGateways = Ipv6GatewaysOn(ReadDefaultGatewaysV6(), nInterface, kSsdpPort);
        if (m_searchGateways.empty()) {
            Log(LogText::kSearchFailed);
            EndCommand(false);
            return;
        }
        SendSearchToGateways(kServiceType);
    }
    // A check reads the IPv4 side through the UPnP session.
    if (m_step == Step::Open && m_searchSocketV4.Create(0, SOCK_DGRAM, FD_ALL_EVENTS))
        SendSearchV4();
    m_searchRepeatTimer.Start(kSearchRepeatMs);
    m_searchHintTimer.Start(kSearchHintMs);
}

// The IPv4 search's own bytes; failures go unlogged, as the IPv6 search carries the command.
void CPinholeSession::SendSearchV4()
{
    if (m_searchSocketV4.m_hSocket == INVALID_SOCKET)
        return;
    const CString request = BuildSearchRequest();
    m_searchSocketV4.SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0);
}

bool CPinholeSession::SendSearch(const char* pszServiceType)
{
    const CString request = BuildSearchRequestV6(pszServiceType);
    const auto group = CSocketAddress::Parse(kSsdpMulticastV6, kSsdpPort);
    return group && m_searchSocket.SendTo(request, request.GetLength(), *group, 0) != SOCKET_ERROR;
}

void CPinholeSession::SendSearchToGateways(const char* pszServiceType)
{
    const CString request = BuildSearchRequestV6(pszServiceType);
    for (const CSocketAddress& gateway : m_searchGateways)
        m_searchSocket.SendTo(request, request.GetLength(), gateway, 0);
}

// Failures go unlogged: the first search went out, and the hint still comes. The repeats
// also ask for IGD v2 and its firewall by name: a router may answer only for what it
// offers.
void CPinholeSession::RepeatSearch()
{
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kFirewallServiceType}) {
        if (m_searchGateways.empty())
            SendSearch(pszServiceType);
        else
            SendSearchToGateways(pszServiceType);
    }
    SendSearchV4();
    m_searchRepeatTimer.Start(kSearchRepeatMs);
}

void CPinholeSession::OnSearchUnanswered()
{
    Log(LogText::kNoRouterYet);
}

void CPinholeSession::EndSearch()
{
    m_searchRepeatTimer.Cancel();
    m_searchHintTimer.Cancel();
    m_ipv4AnswerTimer.Cancel();
    m_searchSocket.Close();
    m_searchSocketV4.Close();
    m_strIpv4Url.Empty();
}

void CPinholeSession::OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender)
{
    const auto nAnswerLength = static_cast<std::uint32_t>(nLength);
    if (m_bLedOn || !(AnswerNamesService(pAnswer, nAnswerLength) || AnswerNamesFirewallService(pAnswer, nAnswerLength)))
        return;
    const CString url = AnswerDeviceUrl(pAnswer);
    if (sender.str().find(':') == std::string::npos) {
        // The first IPv4 answer that names its own sender is held for one over IPv6.
        if (m_strIpv4Url.IsEmpty() && !url.IsEmpty() && SplitDeviceUrl(url).IsValid() &&
            SplitDeviceUrl(url).strHost == sender) {
            m_strIpv4Url = url;
            m_ipv4AnswerTimer.Start(kIpv4AnswerHoldMs);
        }
        return;
    }
    // As over IPv4: only the host that answered may be named, or any host could steer
    // the command to a third one.
    // A router on its link-local address names itself without this PC's zone, which the
    // sender carries: the zone is the sender's, the address must be the same.
    const DeviceUrl parts = SplitDeviceUrl(url);
    if (url.IsEmpty() || !parts.IsValid() || WithoutZone(parts.strHost) != WithoutZone(sender))
        return;
    m_bLedOn = true;
    EndSearch();
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(url));
    m_facts.strRouterUrl = ShownDeviceText(url);
    if (m_step != Step::Check)
        m_host.OnRouterFound();
    RequestDescription(url, sender);
}

// The pinhole is for an IPv6 address and must be asked for from it, so the router is
// reached over IPv6 all the same: at this PC's IPv6 default gateway on the address's link,
// the port and path the IPv4 answer named.
void CPinholeSession::OnIpv4AnswerHeld()
{
    const CString ipv4Url = m_strIpv4Url;
    const DeviceUrl parts = SplitDeviceUrl(ipv4Url);
    const std::vector<CSocketAddress> gateways = Ipv6GatewaysOn(ReadDefaultGatewaysV6(), m_nSearchInterface);
    m_bLedOn = true;
    EndSearch();
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(ipv4Url));
    if (gateways.empty()) {
        Log(LogText::kNoIpv6RouteToRouter);
        EndCommand(false);
        return;
    }
    CString url;
    const CSocketAddress& gateway = gateways.front();
    url.Format("%s:%u/%s", HostInUrl(gateway.ToString()).str().c_str(), static_cast<unsigned>(parts.nPort),
               parts.strPath.str().c_str());
    Log(CString(LogText::kRouterOverIpv6) + ShownDeviceText(url));
    m_facts.strRouterUrl = ShownDeviceText(url);
    m_host.OnRouterFound();
    RequestDescription(url, gateway.ToString());
}

void CPinholeSession::RequestDescription(const CString& url, const CString& host)
{
    const DeviceUrl parts = SplitDeviceUrl(url);
    m_strDeviceHost = host;
    m_nDevicePort = static_cast<unsigned>(parts.nPort);
    m_strDescriptionUrl = url;
    SendToDevice(BuildDescriptionRequest(parts), DescriptionRequest, false);
    Log(LogText::kDescriptionRequested);
}

SoapTarget CPinholeSession::FirewallTarget() const
{
    return SoapTarget{m_strControlUrl, m_strDeviceHost, m_nDevicePort, kFirewallServiceType};
}

void CPinholeSession::SendToDevice(const CString& request, RequestKind nKind, bool bMPost)
{
    m_command.nKind = nKind;
    m_command.bMPost = bMPost;
    m_host.OnRequestSent();
    // The firewall opens a pinhole only for the address that asks.
    // Another PC's address: an IPv6 socket all the same, from the address the system picks.
    m_deviceSocket.SendRequest(m_strDeviceHost, m_nDevicePort, request, m_bOwnAddress ? m_strAddress : CString("::"));
}

void CPinholeSession::SendFirewallStatus(bool bMPost)
{
    SendToDevice(BuildGetFirewallStatus(FirewallTarget(), bMPost), FirewallStatusRequest, bMPost);
    if (!bMPost)
        Log(LogText::kFirewallStatusRequested);
}

void CPinholeSession::SendAddPinhole(bool bMPost)
{
    SendToDevice(BuildAddPinhole(FirewallTarget(), m_strAddress, m_request.nPort, m_request.bTcp,
                                 LeaseAsked(m_request.nLeaseSeconds), bMPost),
                 AddPinholeRequest, bMPost);
    if (!bMPost && m_step == Step::Open)
        Log(LogText::kPinholeRequested);
}

void CPinholeSession::SendUpdatePinhole(bool bMPost)
{
    SendToDevice(BuildUpdatePinhole(FirewallTarget(), m_strPinholeId, LeaseAsked(m_request.nLeaseSeconds), bMPost),
                 UpdatePinholeRequest, bMPost);
}

void CPinholeSession::SendDeletePinhole(bool bMPost)
{
    SendToDevice(BuildDeletePinhole(FirewallTarget(), m_strPinholeId, bMPost), DeletePinholeRequest, bMPost);
    if (!bMPost && m_step == Step::Close)
        Log(LogText::kPinholeCloseRequested);
}

void CPinholeSession::Resend()
{
    switch (m_command.nKind) {
    case FirewallStatusRequest: SendFirewallStatus(true); return;
    case AddPinholeRequest: SendAddPinhole(true); return;
    case UpdatePinholeRequest: SendUpdatePinhole(true); return;
    case DeletePinholeRequest: SendDeletePinhole(true); return;
    default: return;
    }
}

void CPinholeSession::OnDeviceReply(CDeviceReply& reply)
{
    if (reply.Http().IsMalformed()) {
        Log(LogText::kReplyMalformed);
        EndCommand(false);
        return;
    }
    HandleReply(reply, false);
}

void CPinholeSession::OnDeviceClosed()
{
    if (HandleReply(m_deviceSocket.Reply(), true))
        return;
    Log(LogText::kDeviceClosed);
    if (m_step == Step::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

void CPinholeSession::OnDeviceFailed(DeviceFailure nFailure)
{
    Log(DeviceFailureLine(nFailure));
    if (m_step == Step::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

bool CPinholeSession::HandleReply(CDeviceReply& reply, bool bReplyEnded)
{
    if (m_command.nKind == DescriptionRequest) {
        if (!bReplyEnded && !reply.Description().IsComplete())
            return false;
        OnDescription(reply, bReplyEnded);
        return true;
    }
    switch (JudgeReply(reply, m_command.nKind, m_command.bMPost, bReplyEnded)) {
    case ReplyVerdict::Wait:
        return false;
    case ReplyVerdict::ResendAsMPost:
        Resend();
        return true;
    case ReplyVerdict::FirewallAnswered:
        switch (m_command.nKind) {
        case FirewallStatusRequest: OnFirewallStatus(reply.Soap()); break;
        case AddPinholeRequest: OnPinholeAdded(reply.Soap()); break;
        case UpdatePinholeRequest: OnPinholeUpdated(); break;
        default: OnPinholeDeleted(); break;
        }
        return true;
    default:
        OnRefused(reply.Soap());
        return true;
    }
}

void CPinholeSession::OnDescription(CDeviceReply& reply, bool bDeviceClosed)
{
    const CDeviceDescription& description = reply.Description();
    Log(CString(LogText::kDeviceModel) + ShownDeviceText(description.ModelName()) + " " +
            ShownDeviceText(description.ModelNumber()));
    const CString controlUrl(description.FirewallControlUrl());
    if (controlUrl.IsEmpty()) {
        Log(description.IsComplete() || !bDeviceClosed ? LogText::kNoFirewallService : LogText::kDeviceClosed);
        EndCommand(false);
        return;
    }
    const DeviceUrl descriptionUrl = SplitDeviceUrl(m_strDescriptionUrl);
    const ControlTarget target = ResolveControlUrl(controlUrl, description.UrlBase(), descriptionUrl);
    if (target.bElsewhere) {
        Log(LogText::kControlUrlElsewhere);
        EndCommand(false);
        return;
    }
    m_strControlUrl = target.strPath;
    m_nDevicePort = target.nPort;
    m_facts.bServiceFound = true;
    SendFirewallStatus(false);
}

void CPinholeSession::OnFirewallStatus(const CSoapReply& reply)
{
    const std::string* pEnabled = reply.Value("FirewallEnabled");
    const std::string* pAllowed = reply.Value("InboundPinholeAllowed");
    if (m_step == Step::Check) {
        m_facts.bStatusRead = true;
        m_facts.bEnabled = !pEnabled || *pEnabled != "0";
        m_facts.bInboundAllowed = pAllowed && *pAllowed != "0";
        EndCommand(true);
        return;
    }
    if (pEnabled && *pEnabled == "0") {
        Log(LogText::kFirewallOff + Number(m_request.nPort) + LogText::kFirewallOffEnd);
        EndCommand(true);
        return;
    }
    if (pAllowed && *pAllowed == "0") {
        Log(LogText::kNoPinholesAllowed);
        EndCommand(false);
        return;
    }
    SendAddPinhole(false);
}

void CPinholeSession::OnPinholeAdded(const CSoapReply& reply)
{
    const std::string* pId = reply.Value("UniqueID");
    char* pEnd = nullptr;
    const unsigned long nId = pId ? std::strtoul(pId->c_str(), &pEnd, 10) : 0;
    // The ID is a 2-byte value; anything else cannot be renewed or closed.
    if (!pId || pId->empty() || *pEnd != '\0' || nId > 65535) {
        Log(LogText::kPinholeFailed);
        EndCommand(false);
        return;
    }
    m_strPinholeId = Number(static_cast<unsigned>(nId));
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    if (m_step == Step::Renew) {
        Log(FormatLeaseRenewed(nLease));
    } else {
        Log(LogText::kPinholeOpened + m_strPinholeId + ").");
        LogLease(nLease);
    }
    m_granted = GrantedMapping{};
    m_granted.nProtocol = MappingProtocol::Pinhole;
    m_granted.bTcp = m_request.bTcp;
    m_granted.strInternalAddress = m_strAddress;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.nPort;
    m_granted.nLeaseSeconds = nLease;
    m_granted.nLeaseAsked = m_request.nLeaseSeconds;
    m_granted.strRouterHost = m_strDeviceHost;
    m_granted.nRouterPort = m_nDevicePort;
    m_granted.strControlUrl = m_strControlUrl;
    m_granted.strServiceType = kFirewallServiceType;
    m_granted.nPinholeId = static_cast<std::uint16_t>(nId);
    Remember(nLease);
    m_host.OnMappingGranted(m_granted);
    EndCommand(true);
}

void CPinholeSession::OnPinholeUpdated()
{
    const unsigned nLease = LeaseAsked(m_request.nLeaseSeconds);
    Log(FormatLeaseRenewed(nLease));
    m_granted.nLeaseSeconds = nLease;
    Remember(nLease);
    m_host.OnMappingGranted(m_granted);
    EndCommand(true);
}

void CPinholeSession::OnPinholeDeleted()
{
    Log(LogText::kPinholeClosed);
    Forget();
    EndCommand(true);
}

void CPinholeSession::OnRefused(const CSoapReply& reply)
{
    const UpnpError error = ShownError(ReadUpnpError(reply));
    // 704: the router no longer holds the pinhole (it restarted, say): a renewal opens it anew.
    if (m_step == Step::Renew && m_command.nKind == UpdatePinholeRequest && error.nCode == 704) {
        Log(LogText::kMappingLost);
        Forget();
        SendAddPinhole(false);
        return;
    }
    switch (m_step) {
    case Step::Open:
        Log(m_command.nKind == FirewallStatusRequest ? LogText::kFirewallStatusFailed : LogText::kPinholeFailed);
        break;
    case Step::Close:
        Log(LogText::kPinholeCloseFailed);
        break;
    case Step::Renew:
    case Step::None:
    case Step::Check:
        break;
    }
    if (error.nCode != 0 || !error.strDescription.IsEmpty())
        Log(FormatRouterError(error, ErrorContext::Pinhole));
    // The router no longer holds it: nothing is left to close or renew.
    if (error.nCode == 704 && m_step != Step::Open)
        Forget();
    if (m_step == Step::Renew)
        Log(LogText::kRenewalFailed);
    EndCommand(false);
}

void CPinholeSession::LogLease(unsigned nGranted)
{
    for (const CString& line : LeaseLines(nGranted, m_request.nLeaseSeconds, m_request.strRenewalHint))
        Log(line);
}

CString CPinholeSession::ControlUrlText() const
{
    return CString("http://[") + m_strDeviceHost + "]:" + Number(m_nDevicePort) + m_strControlUrl;
}

// Kept so that a later run, or the listing, can close or name what this one opened.
void CPinholeSession::Remember(unsigned nLeaseSeconds)
{
    PinholeRecord record;
    record.strRouter = ControlUrlText().str();
    record.strInternal = m_strAddress.str();
    record.nPort = static_cast<std::uint16_t>(m_request.nPort);
    record.bTcp = m_request.bTcp;
    record.nPinholeId = m_granted.nPinholeId;
    m_ledger.RememberPinhole(record, nLeaseSeconds);
}

void CPinholeSession::Forget()
{
    m_ledger.ForgetPinhole(ControlUrlText().str(), static_cast<std::uint16_t>(m_request.nPort), m_request.bTcp);
}
