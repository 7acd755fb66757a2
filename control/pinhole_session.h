// CPinholeSession opens, renews and closes a pinhole in an IGD v2 router's IPv6 firewall
// (WANIPv6FirewallControl:1) for one of this PC's IPv6 addresses: the way in where the
// IPv4 address is shared (CGNAT) and no port can be forwarded.
#pragma once

#include "control/command_facts.h"
#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "control/reply_judgement.h"
#include "net/device_socket.h"
#include "net/search_socket.h"
#include "platform/one_shot_timer.h"
#include "platform/socket_address.h"
#include "platform/string.h"
#include "protocol/soap.h"

#include <vector>

class CMappingLedger;
class CSoapReply;

class CPinholeSession : public CPortMappingSession, private CDeviceListener, private CSearchListener {
public:
    // The longest lease the firewall grants; a "permanent" map asks for it.
    static constexpr unsigned kLongestLeaseSeconds = 86400;

    CPinholeSession(CSessionHost& host, CMappingLedger& ledger);
    ~CPinholeSession() override;

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    void Map(const MappingRequest& request) override;
    void Unmap(unsigned nPort, bool bTcp) override;
    // The firewall lists no pinholes; the listing of the IPv4 mappings names those this
    // PC opened.
    void List() override;
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;
    // Reads the firewall's status from the public IPv6 address, in silence: the check's
    // log is the UPnP session's. Its end reaches the host like a command's; an empty
    // address only clears what an earlier check found.
    void Check(const CString& address);
    const FirewallFacts& GetFacts() const { return m_facts; }
    bool IsChecking() const { return m_step == Step::Check; }
    // A router answered a search, or was given: the IPv6 PCP probe no longer leads.
    bool HasHeardRouter() const { return m_bLedOn || !m_strIpv4Url.IsEmpty(); }

    // The lease a map asks the firewall for: 0 ("permanent") and more than it grants
    // become the longest it grants.
    static unsigned LeaseAsked(unsigned nLeaseSeconds);

private:
    enum class Step { None, Open, Renew, Close, Check };

    void OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender) override;
    void OnDeviceReply(CDeviceReply& reply) override;
    void OnDeviceClosed() override;
    void OnDeviceFailed(DeviceFailure nFailure) override;

    void Log(const CString& text)
    {
        if (m_step != Step::Check)
            m_host.Log(text);
    }
    void StartLog(const CString& text)
    {
        if (m_step != Step::Check)
            m_host.StartLog(text);
    }
    void StartSearch();
    // False when the datagram did not go out.
    bool SendSearch(const char* pszServiceType);
    void SendSearchToGateways(const char* pszServiceType);
    void RepeatSearch();
    void SendSearchV4();
    // A router that answered the IPv4 search alone is asked at this PC's IPv6 default gateway.
    void OnIpv4AnswerHeld();
    void EndSearch();
    void OnSearchUnanswered();
    // host: the URL's, with the zone of the interface it answered on when it has one.
    void RequestDescription(const CString& url, const CString& host);
    void OnDescription(CDeviceReply& reply, bool bDeviceClosed);
    bool HandleReply(CDeviceReply& reply, bool bReplyEnded);
    void OnFirewallStatus(const CSoapReply& reply);
    void OnPinholeAdded(const CSoapReply& reply);
    void OnPinholeUpdated();
    void OnPinholeDeleted();
    void OnRefused(const CSoapReply& reply);
    void LogLease(unsigned nGranted);
    // A renewal or a close goes to the router that opened the pinhole, without a search.
    void StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted);
    SoapTarget FirewallTarget() const;
    void SendToDevice(const CString& request, RequestKind nKind, bool bMPost);
    void SendFirewallStatus(bool bMPost);
    void SendAddPinhole(bool bMPost);
    void SendUpdatePinhole(bool bMPost);
    void SendDeletePinhole(bool bMPost);
    void Resend();
    void Remember(unsigned nLeaseSeconds);
    void Forget();
    CString ControlUrlText() const;
    void EndCommand(bool bSucceeded);

    CSessionHost& m_host;
    CMappingLedger& m_ledger;
    RouterReach m_reach;
    MappingRequest m_request;
    GrantedMapping m_granted;
    Step m_step = Step::None;
    FirewallFacts m_facts;
    CommandState m_command;
    CString m_strAddress;
    // The address is this PC's: requests go out from it.
    bool m_bOwnAddress = false;
    CSearchSocket m_searchSocket{*this};
    bool m_bLedOn = false;
    COneShotTimer m_searchRepeatTimer{[this] { RepeatSearch(); }};
    // A map's search goes out over IPv4 as well: some routers answer it alone.
    CSearchSocket m_searchSocketV4{*this};
    // The URL an IPv4 answer named, held a while for an answer over IPv6.
    CString m_strIpv4Url;
    COneShotTimer m_ipv4AnswerTimer{[this] { OnIpv4AnswerHeld(); }};
    // The interface the search left on; 0 when the system chose.
    unsigned m_nSearchInterface = 0;
    // Where the search goes by unicast when the group is out of reach.
    std::vector<CSocketAddress> m_searchGateways;
    COneShotTimer m_searchHintTimer{[this] { OnSearchUnanswered(); }};
    CDeviceSocket m_deviceSocket;
    CString m_strDeviceHost;
    unsigned m_nDevicePort = 0;
    CString m_strDescriptionUrl;
    CString m_strControlUrl;
    CString m_strPinholeId;
};
