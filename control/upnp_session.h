// CUpnpSession carries a command out over UPnP IGD: the SSDP search on its own socket,
// the device description, and the SOAP exchanges on the one device connection.
#pragma once

#include "control/command_facts.h"
#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "control/reply_judgement.h"
#include "net/device_socket.h"
#include "net/search_socket.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"
#include "protocol/soap.h"
#include "protocol/upnp_names.h"

#include <memory>
#include <vector>

class CUpnpSession : public CPortMappingSession, private CDeviceListener, private CSearchListener {
public:
    // A search logs this many ignored answers at most: any host may send them without end.
    static constexpr int kMaxIgnoredAnswersLogged = 20;

    explicit CUpnpSession(CSessionHost& host);
    ~CUpnpSession() override;

    // A search answer from another network than the chosen address's leads on only when
    // no answer from that network has come this long after it.
    static constexpr int kOtherNetworkWaitMs = 300;
    // "Other Routers Also Answered:" names at most this many.
    static constexpr std::size_t kMaxOtherRoutersNamed = 4;
    // The longest lease IGD v2 grants.
    static constexpr unsigned kOneWeekSeconds = 604800;

    void SetReach(const RouterReach& reach) override { m_reach = reach; }
    void Map(const MappingRequest& request) override;
    void Unmap(unsigned nPort, bool bTcp) override;
    void List() override;
    void Renew(const MappingRequest& request, const GrantedMapping& granted) override;
    void Release(const MappingRequest& request, const GrantedMapping& granted) override;
    void Abandon() override;
    // Finds the router, reads its description and external address, and maps nothing.
    void Check();

    void SendDeletePortMapping(bool bMPost);
    void SendAddPortMapping(bool bMPost);
    void SendGetSpecificEntry(bool bMPost);
    void SendGetGenericEntry(bool bMPost);
    void SendGetExternalAddress(bool bMPost);

    // A router answered the search and leads, or will once the wait for the chosen
    // network's router is over.
    bool HasHeardRouter() const { return m_bLedOn || !m_strWaitingUrl.IsEmpty(); }

    const CString& GetControlUrl() const { return m_strControlUrl; }
    const CommandState& GetCommandState() const { return m_command; }
    const UpnpRouterFacts& GetRouterFacts() const { return m_facts; }

private:
    void OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender) override;
    void OnDeviceReply(CDeviceReply& reply) override;
    void OnDeviceClosed() override;
    void OnDeviceFailed(DeviceFailure nFailure) override;

    void Log(const CString& text) { m_host.Log(text); }
    void StartLog(const CString& text) { m_host.StartLog(text); }
    void StartCommand();
    void StartSearch();
    void SearchOnOtherNetworks(const CString& request);
    void SendSearches(const char* pszServiceType);
    void SendToGateways(const CString& request);
    void OnOtherNetworkWaitOver();
    void LeadOn(const CString& url, const CString& sender);
    void NoteOtherRouter(const CString& url);
    // The lines that follow the model line: other routers heard, the chosen address's network.
    void LogReach();
    // The PC's address the requests go out from: the chosen one, when it is this PC's.
    CString LocalSourceAddress() const;
    // The network of the chosen address when it is one of this PC's, else nullptr.
    const LocalNetwork* ChosenNetwork() const;
    CString AddressOnNetworkOf(const CString& routerHost) const;
    void ChooseAddressFor(const CString& routerHost);
    void RepeatSearch();
    void OnSearchUnanswered();
    void EndSearch();
    void IgnoreAnswer(const char* pszReason);
    void RequestDescription(const CString& url);
    // Acts on the verdict on the reply so far (all of it, once the device closed); false while it waits.
    bool HandleReply(CDeviceReply& reply, bool bReplyEnded);
    void OnDescriptionClosed();
    void OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed);
    void OnOldMappingGone();
    void OnEntryReported(const CSoapReply& reply);
    void OnListEnded(const CSoapReply& reply);
    void OnExternalAddress(const CSoapReply& reply);
    void PointToIpv6();
    void NoteGranted(const PortMappingEntry& entry);
    // Sends the add once more with the lease the router's refusal asks for; false when
    // the refusal is no such case or the add was sent again already.
    bool RetryAddWithOtherLease(const CSoapReply& reply);
    // The renewal's own handling of each verdict; true when the verdict was acted upon.
    bool HandleRenewal(ReplyVerdict verdict, const CSoapReply& reply);
    void StartAtKnownRouter(const MappingRequest& request, const GrantedMapping& granted);
    void LogLease();
    void LogRouterError(const CSoapReply& reply);
    void CloseDevice(bool bSucceeded);
    void EndCommand(bool bSucceeded);
    void Resend();
    SoapTarget DeviceTarget() const;
    void SendToDevice(const CString& request, RequestKind nKind, bool bMPost);

    CSessionHost& m_host;
    MappingRequest m_request;
    GrantedMapping m_granted;
    UpnpRouterFacts m_facts;
    bool m_bLeaseRetried = false;
    CommandState m_command;
    CSearchSocket m_searchSocket{*this};
    // One more socket for each other network a search goes out on.
    std::vector<std::unique_ptr<CSearchSocket>> m_networkSockets;
    RouterReach m_reach;
    SearchNetworks m_networks;
    // The address the command is for; empty until known when none was given.
    CString m_strChosenAddress;
    bool m_bAddressGiven = false;
    CString m_strRouterHost;
    CString m_strWaitingUrl;
    CString m_strWaitingSender;
    COneShotTimer m_otherNetworkTimer{[this] { OnOtherNetworkWaitOver(); }};
    // After an answer has led on, the search goes on listening in silence until the model
    // line, so that the user learns of every router that answered.
    bool m_bLedOn = false;
    CString m_strLeadUrl;
    std::vector<CString> m_otherRouters;
    CDeviceSocket m_deviceSocket;
    CString m_strControlUrl;
    CString m_strDeviceHost;
    unsigned m_nDevicePort = 0;
    CString m_strDescriptionPath;
    CString m_strServiceType = kServiceType;
    // A search nobody has answered goes out once more after a second, for every
    // port-mapping service; after four seconds the user is told.
    COneShotTimer m_searchRepeatTimer{[this] { RepeatSearch(); }};
    COneShotTimer m_searchHintTimer{[this] { OnSearchUnanswered(); }};
    int m_nIgnoredAnswers = 0;
};
