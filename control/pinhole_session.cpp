#include "control/pinhole_session.h"

#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "platform/network_interfaces.h"
#include "platform/socket_address.h"
#include "protocol/description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/upnp_names.h"
#include "protocol/url_host.h"

#include <vector>

namespace {
// How long an IPv4 answer waits for one over IPv6, which names the router's IPv6 address.
constexpr int kIpv4AnswerHoldMs = 1000;

// The interface of one of this PC's IPv6 addresses: where the search must leave, since
// ff02::c is a group of each link.
unsigned InterfaceOf(const CString& address)
{
    return InterfaceOfLocalIpv6(ReadLocalAddressesV6(), address);
}
} // namespace

CPinholeSession::CPinholeSession(CSessionEvents& events, CMappingLedger& ledger)
    : m_report(events, this), m_ledger(ledger)
{
}

CPinholeSession::~CPinholeSession() = default;

void CPinholeSession::Map(const MappingRequest& request)
{
    Abandon();
    MappingRequest forAddress = request;
    forAddress.strAddress = request.strAddress.IsEmpty() ? m_reach.strChosenAddress : request.strAddress;
    m_chain.Map(forAddress);
    ForAddress(forAddress.strAddress, InterfaceOf(forAddress.strAddress) != 0);
    if (m_reach.strRouterUrl.IsEmpty()) {
        StartSearch();
        return;
    }
    m_chain.Describe();
    if (!m_exchange.ReadGivenDescription(m_reach.strRouterUrl))
        EndCommand(false);
}

void CPinholeSession::Check(const CString& address)
{
    Abandon();
    m_facts = FirewallFacts{};
    m_facts.strAddress = address;
    ForAddress(address, InterfaceOf(address) != 0);
    // Without a public IPv6 address there is nothing to let in.
    if (address.IsEmpty()) {
        m_chain.Stop();
        return;
    }
    m_chain.Check(address);
    StartSearch();
}

void CPinholeSession::Unmap(const MappingRequest& unmapped)
{
    Abandon();
    MappingRequest request;
    request.strAddress = m_reach.strChosenAddress;
    request.nPort = unmapped.nPort;
    request.bTcp = unmapped.bTcp;
    ForAddress(request.strAddress, InterfaceOf(request.strAddress) != 0);
    Perform(m_chain.Unmap(request, m_ledger.Records().pinholes));
}

void CPinholeSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    Abandon();
    ForAddress(granted.strInternalAddress, true);
    Perform(m_chain.Renew(request, granted));
}

void CPinholeSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    Abandon();
    ForAddress(granted.strInternalAddress, true);
    Perform(m_chain.Release(request, granted));
}

void CPinholeSession::List()
{
    EndCommand(false);
}

void CPinholeSession::ForAddress(const CString& address, bool bOwn)
{
    m_strAddress = address;
    m_bOwnAddress = bOwn;
    // The firewall opens a pinhole only for the address that asks. Another PC's address:
    // an IPv6 socket all the same, from the address the system picks.
    m_exchange.SetSource(bOwn ? address : CString("::"));
}

void CPinholeSession::Abandon()
{
    EndSearch();
    m_exchange.Close();
}

void CPinholeSession::EndCommand(bool bSucceeded)
{
    Abandon();
    m_chain.Stop();
    m_report.OnSessionEnded(bSucceeded);
}

// Sent from the address the pinhole is for when it is this PC's: the router answers
// there, on its link. Another PC's address is the router's to refuse; the search then
// goes out from this PC's own global address, since one sent to the group from no
// address in particular leaves from the link-local one, whose answer names another host.
void CPinholeSession::StartSearch()
{
    m_bLedOn = false;
    const CString searchAddress = m_bOwnAddress ? m_strAddress : PublicIpv6Address(ReadLocalAddressesV6());
    m_nSearchInterface = InterfaceOf(searchAddress);
    m_search.SetForeignAddress(m_bOwnAddress ? CString() : m_strAddress);
    // A check reads the IPv4 side through the UPnP session.
    if (!m_search.StartV6(searchAddress, m_nSearchInterface, m_chain.Mode() == CommandMode::Map))
        EndCommand(false);
}

void CPinholeSession::EndSearch()
{
    m_search.End();
    m_ipv4AnswerTimer.Cancel();
    m_strIpv4Url.Empty();
}

// An answer whose URL does not split as a whole is passed over: another router may still answer.
void CPinholeSession::OnRouterAnswer(const CString& url, const CString& sender, bool bOverIpv6)
{
    if (m_bLedOn || !IsWholeDeviceUrl(url))
        return;
    if (!bOverIpv6) {
        if (m_strIpv4Url.IsEmpty()) {
            m_strIpv4Url = url;
            m_ipv4AnswerTimer.Start(kIpv4AnswerHoldMs);
        }
        return;
    }
    m_bLedOn = true;
    EndSearch();
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(url));
    m_facts.strRouterUrl = ShownDeviceText(url);
    if (!IsChecking())
        m_report.OnRouterFound();
    // The sender carries the zone of the interface it answered on, which a link-local
    // router's own URL does not.
    m_chain.Describe();
    if (!m_exchange.RequestDescription(url, sender))
        EndCommand(false);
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
    m_report.OnRouterFound();
    m_chain.Describe();
    if (!m_exchange.RequestDescription(url, gateway.ToString()))
        EndCommand(false);
}
