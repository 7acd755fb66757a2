// CUpnpSession carries a command out over UPnP IGD: the SSDP search on its own socket,
// the device description, and the SOAP exchanges on the one device connection.
#pragma once

#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "net/device_socket.h"
#include "net/search_socket.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"
#include "protocol/soap.h"
#include "protocol/upnp_names.h"

class CUpnpSession : public CPortMappingSession, private CDeviceListener, private CSearchListener {
public:
    // A search logs this many ignored answers at most: any host may send them without end.
    static constexpr int kMaxIgnoredAnswersLogged = 20;

    explicit CUpnpSession(CSessionHost& host);
    ~CUpnpSession() override;

    void Map(const MappingRequest& request) override;
    void Unmap(unsigned nPort, bool bTcp) override;
    void List() override;
    void Abandon() override;

    void SendDeletePortMapping(bool bMPost);
    void SendAddPortMapping(bool bMPost);
    void SendGetSpecificEntry(bool bMPost);
    void SendGetGenericEntry(bool bMPost);
    void SendGetExternalAddress(bool bMPost);

    const CString& GetControlUrl() const { return m_strControlUrl; }
    const CommandState& GetCommandState() const { return m_command; }

private:
    void OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender) override;
    void OnDeviceReply(const CString& reply) override;
    void OnDeviceClosed() override;
    void OnDeviceFailed(DeviceFailure nFailure) override;

    void Log(const CString& text, bool bReplace) { m_host.Log(text, bReplace); }
    void StartSearch();
    void RepeatSearch();
    void OnSearchUnanswered();
    void EndSearch();
    void IgnoreAnswer(const char* pszReason);
    void RequestDescription(const CString& url);
    // Acts on the verdict on the reply so far (all of it, once the device closed); false while it waits.
    bool HandleReply(const CString& wholeReply, bool bReplyEnded);
    void OnDescriptionClosed();
    void OnDeviceDescribed(const CString& description, bool bDeviceClosed);
    void OnOldMappingGone();
    void OnEntryReported(const CString& reply);
    void OnListEnded(const CString& reply);
    void OnExternalAddress(const CString& reply);
    void NoteGranted(const PortMappingEntry& entry);
    void LogRouterError(const CString& reply);
    void CloseDevice(bool bSucceeded);
    void EndCommand(bool bSucceeded);
    void Resend();
    SoapTarget DeviceTarget() const;
    void SendToDevice(const CString& request, RequestKind nKind, bool bMPost);

    CSessionHost& m_host;
    MappingRequest m_request;
    GrantedMapping m_granted;
    CommandState m_command;
    CSearchSocket m_searchSocket{*this};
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
