// CControlPoint runs every command: it is itself the SSDP discovery socket, owns the
// one device connection, keeps the log and decides after every reply what follows.
#pragma once

#include "net/device_socket.h"
#include "protocol/soap.h"
#include "platform/socket.h"
#include "platform/string.h"
#include "platform/window.h"

// Told what a front end without a log pane of its own needs: each line as it is
// logged, and when a command has reached one of its end points.
class CCommandObserver {
public:
    virtual void OnLogLine(const CString& text, bool bReplace) = 0;
    virtual void OnCommandEnded(bool bSucceeded) = 0;

protected:
    ~CCommandObserver() = default;
};

class CControlPoint : public CSocket {
public:
    CControlPoint();
    ~CControlPoint() override;

    void SetLogWindow(HWND hWnd);
    void SetObserver(CCommandObserver* pObserver) { m_pObserver = pObserver; }

    void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    void UnmapPort(unsigned nPort, bool bTcp);
    void ListMappings();

    // The PC's IPv4 addresses, private ones first, into the combo box (if any); returns the first.
    CString FillLocalAddresses(HWND hComboBox);

    void Log(const CString& text, bool bReplace);

    // Called by the device connection.
    void HandleReply(const CString& reply, RequestKind nKind);
    void HandleDeviceClose(RequestKind nKind);
    void HandleExchangeFailed();

    void SendDeletePortMapping(bool bMPost);
    void SendAddPortMapping(bool bMPost);
    void SendGetSpecificEntry(bool bMPost);
    void SendGetGenericEntry(bool bMPost);

    // Read-only views for the front ends and tests.
    const CString& GetLogText() const { return m_strLog; }
    const CString& GetControlUrl() const { return m_strControlUrl; }
    const CString& GetDeviceHost() const { return m_strDeviceHost; }
    unsigned GetDevicePort() const { return m_nDevicePort; }
    unsigned GetListIndex() const { return m_nListIndex; }

protected:
    void OnReceive(int nErrorCode) override;

private:
    void StartSearch();
    void RequestDescription(const CString& url);
    void OnDeviceDescribed(const CString& description);
    void OnOldMappingGone();
    void OnEntryReported(const CString& reply, RequestKind nKind);
    void CloseDevice(bool bSucceeded);
    void EndCommand(bool bSucceeded);
    void Resend(RequestKind nKind);
    SoapTarget DeviceTarget() const;
    void SendToDevice(const CString& request, RequestKind nKind);

    CString m_strAddress;
    unsigned m_nPort = 0;
    bool m_bTcp = false;
    CString m_strDescription;
    bool m_bUnmapOnly = false;
    bool m_bListAll = false;
    unsigned m_nListIndex = 0;
    CString m_strLog;
    HWND m_hLogWnd = nullptr;
    CDeviceSocket m_deviceSocket;
    CString m_strControlUrl;
    CString m_strDeviceHost;
    unsigned m_nDevicePort = 0;
    CCommandObserver* m_pObserver = nullptr;
};
