#include "control/control_point.h"

#include "control/log_texts.h"
#include "protocol/description.h"
#include "protocol/discovery.h"
#include "protocol/soap.h"

#include <initializer_list>

namespace {
// An answer usually comes within a tenth of a second; by then a datagram may be lost.
constexpr int kSearchRepeatMs = 1000;
constexpr int kSearchHintMs = 4000;
} // namespace

CControlPoint::CControlPoint()
{
    m_deviceSocket.m_pOwner = this;
}

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_hLogWnd = hWnd;
}

void CControlPoint::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    m_strAddress = address;
    m_nPort = nPort;
    m_bTcp = bTcp;
    m_strDescription = description;
    m_command.bUnmapOnly = false;
    m_command.bListAll = false;
    StartSearch();
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    m_nPort = nPort;
    m_bTcp = bTcp;
    m_command.bUnmapOnly = true;
    m_command.bListAll = false;
    StartSearch();
}

void CControlPoint::ListMappings()
{
    m_command.bListAll = true;
    StartSearch();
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

void CControlPoint::EndCommand(bool bSucceeded)
{
    if (m_pObserver)
        m_pObserver->OnCommandEnded(bSucceeded);
}

void CControlPoint::StartSearch()
{
    if (!AfxSocketInit()) {
        Log(LogText::kSocketInitFailed, false);
        EndCommand(false);
        return;
    }
    EndSearch();
    Log(LogText::kSearchStarted, true);
    if (!Create(0, SOCK_DGRAM, FD_ALL_EVENTS)) {
        Log(LogText::kSocketCreateFailed, false);
        EndCommand(false);
        return;
    }
    const CString request = BuildSearchRequest();
    if (SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0) == SOCKET_ERROR) {
        Log(LogText::kSearchFailed, false);
        EndCommand(false);
        return;
    }
    m_searchRepeatTimer.Start(kSearchRepeatMs);
    m_searchHintTimer.Start(kSearchHintMs);
}

void CControlPoint::RepeatSearch()
{
    // Failures go unlogged: the first search went out, and the hint still comes.
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kPppServiceType}) {
        const CString request = BuildSearchRequest(pszServiceType);
        SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0);
    }
}

void CControlPoint::OnSearchUnanswered()
{
    Log(LogText::kNoRouterYet, false);
}

void CControlPoint::EndSearch()
{
    m_searchRepeatTimer.Cancel();
    m_searchHintTimer.Cancel();
    Close();
}

void CControlPoint::OnReceive(int)
{
    // One byte more than is read, so the answer always ends in a zero byte.
    char buffer[kMaxDatagram + 1] = {};
    CString sender;
    UINT nSenderPort = 0;
    const int nRead = ReceiveFrom(buffer, kMaxDatagram, sender, nSenderPort, 0);
    if (nRead < 1)
        return;
    if (!AnswerNamesService(buffer, static_cast<std::uint32_t>(nRead))) {
        Log(LogText::kNoRouterInAnswer, false);
        return;
    }
    const CString url = AnswerDeviceUrl(buffer);
    if (url.IsEmpty()) {
        Log(LogText::kNoUrlInAnswer, false);
        return;
    }
    // Any host could otherwise steer the command to a third host: the URL must name
    // the address the answer came from.
    const CString host = SplitDeviceUrl(url).strHost;
    if (!host.IsEmpty() && host != sender) {
        Log(LogText::kForeignUrlHost, false);
        return;
    }
    Log(CString(LogText::kRouterResponded) + url, false);
    EndSearch();
    if (m_pObserver)
        m_pObserver->OnRouterFound();
    RequestDescription(url);
}

void CControlPoint::RequestDescription(const CString& url)
{
    const DeviceUrl parts = SplitDeviceUrl(url);
    if (!parts.IsValid()) {
        Log(LogText::kUrlNotValid, false);
        EndCommand(false);
        return;
    }
    const CString request = BuildDescriptionRequest(parts);
    m_nDevicePort = static_cast<unsigned>(parts.nPort);
    m_strDeviceHost = parts.strHost;
    m_strDescriptionPath = parts.strPath;
    SendToDevice(request, DescriptionRequest, false);
    Log(LogText::kDescriptionRequested, false);
}

SoapTarget CControlPoint::DeviceTarget() const
{
    return SoapTarget{m_strControlUrl, m_strDeviceHost, m_nDevicePort, m_strServiceType};
}

void CControlPoint::SendToDevice(const CString& request, RequestKind nKind, bool bMPost)
{
    m_command.nKind = nKind;
    m_command.bMPost = bMPost;
    m_deviceSocket.SendRequest(m_strDeviceHost, m_nDevicePort, request);
}

void CControlPoint::SendDeletePortMapping(bool bMPost)
{
    SendToDevice(BuildDeletePortMapping(DeviceTarget(), m_nPort, m_bTcp, bMPost), DeleteRequest, bMPost);
    Log(LogText::kDeleteRequested, false);
}

void CControlPoint::SendAddPortMapping(bool bMPost)
{
    SendToDevice(BuildAddPortMapping(DeviceTarget(), m_nPort, m_bTcp, m_strAddress, m_strDescription, bMPost),
                 AddRequest, bMPost);
    Log(LogText::kAddRequested, false);
}

void CControlPoint::SendGetSpecificEntry(bool bMPost)
{
    SendToDevice(BuildGetSpecificEntry(DeviceTarget(), m_nPort, m_bTcp, bMPost), GetSpecificRequest, bMPost);
    Log(LogText::kLookUpRequested, false);
}

void CControlPoint::SendGetGenericEntry(bool bMPost)
{
    SendToDevice(BuildGetGenericEntry(DeviceTarget(), m_command.nListIndex, bMPost), GetGenericRequest, bMPost);
}

void CControlPoint::SendGetExternalAddress(bool bMPost)
{
    SendToDevice(BuildGetExternalAddress(DeviceTarget(), bMPost), ExternalAddressRequest, bMPost);
    Log(LogText::kExternalAddressRequested, false);
}
