// CControlPoint runs every command: it is itself the SSDP discovery socket, owns the
// one device connection, keeps the log and decides after every reply what follows.
#pragma once

#include "control/command_observer.h"
#include "control/command_state.h"
#include "net/device_socket.h"
#include "protocol/soap.h"
#include "protocol/upnp_names.h"
#include "platform/one_shot_timer.h"
#include "platform/socket.h"
#include "platform/string.h"
#include "platform/window.h"

class CControlPoint : public CSocket, private CDeviceListener {
public:
    // How long one exchange with the device may take from its request to its verdict.
    static constexpr int kAnswerDeadlineMs = 30000;
    // A search logs this many ignored answers at most: any host may send them without end.
    static constexpr int kMaxIgnoredAnswersLogged = 20;

    CControlPoint();
    ~CControlPoint() override;

    void SetLogWindow(HWND hWnd);
    void SetObserver(CCommandObserver* pObserver) { m_pObserver = pObserver; }

    void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    void UnmapPort(unsigned nPort, bool bTcp);
    void ListMappings();

    void Log(const CString& text, bool bReplace);

    // Tests shorten the deadline so that they need not wait for it.
    void SetAnswerDeadlineMs(int nMilliseconds) { m_nAnswerDeadlineMs = nMilliseconds; }

    void SendDeletePortMapping(bool bMPost);
    void SendAddPortMapping(bool bMPost);
    void SendGetSpecificEntry(bool bMPost);
    void SendGetGenericEntry(bool bMPost);
    void SendGetExternalAddress(bool bMPost);

    // Read-only views for the front ends and tests.
    const CString& GetLogText() const { return m_strLog; }
    const CString& GetControlUrl() const { return m_strControlUrl; }
    const CommandState& GetCommandState() const { return m_command; }

protected:
    void OnReceive(int nErrorCode) override;

private:
    void OnDeviceReply(CDeviceReply& reply) override;
    void OnDeviceClosed() override;
    void OnDeviceFailed(DeviceFailure nFailure) override;

    void StartSearch();
    void RepeatSearch();
    void OnSearchUnanswered();
    void EndSearch();
    void AbandonCommand();
    void IgnoreAnswer(const char* pszReason);
    void OnAnswerOverdue();
    void RequestDescription(const CString& url);
    // Acts on the verdict on the reply so far (all of it, once the device closed); false while it waits.
    bool HandleReply(CDeviceReply& reply, bool bReplyEnded);
    void OnDescriptionClosed();
    void OnDeviceDescribed(const CDeviceDescription& description, bool bDeviceClosed);
    void OnOldMappingGone();
    void OnEntryReported(const CSoapReply& reply);
    void OnListEnded(const CSoapReply& reply);
    void OnExternalAddress(const CSoapReply& reply);
    void LogRouterError(const CSoapReply& reply);
    void CloseDevice(bool bSucceeded);
    void EndCommand(bool bSucceeded);
    void Resend();
    SoapTarget DeviceTarget() const;
    void SendToDevice(const CString& request, RequestKind nKind, bool bMPost);

    CString m_strAddress;
    unsigned m_nPort = 0;
    bool m_bTcp = false;
    CString m_strDescription;
    CommandState m_command;
    CString m_strLog;
    HWND m_hLogWnd = nullptr;
    CDeviceSocket m_deviceSocket;
    CString m_strControlUrl;
    CString m_strDeviceHost;
    unsigned m_nDevicePort = 0;
    CString m_strDescriptionPath;
    CString m_strServiceType = kServiceType;
    CCommandObserver* m_pObserver = nullptr;
    // A search nobody has answered goes out once more after a second, for every
    // port-mapping service; after four seconds the user is told.
    COneShotTimer m_searchRepeatTimer{[this] { RepeatSearch(); }};
    COneShotTimer m_searchHintTimer{[this] { OnSearchUnanswered(); }};
    int m_nIgnoredAnswers = 0;
    int m_nAnswerDeadlineMs = kAnswerDeadlineMs;
    COneShotTimer m_answerDeadline{[this] { OnAnswerOverdue(); }};
};
