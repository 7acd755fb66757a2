#include "control/upnp_session.h"

#include "control/log_texts.h"
#include "protocol/description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/soap.h"

#include <cstdlib>
#include <initializer_list>

namespace {
// An answer usually comes within a tenth of a second; by then a datagram may be lost.
constexpr int kSearchRepeatMs = 1000;
constexpr int kSearchHintMs = 4000;
static_assert(CSearchSocket::kMaxAnswerBytes == kMaxDatagram);
} // namespace

CUpnpSession::CUpnpSession(CSessionHost& host) : m_host(host)
{
    m_deviceSocket.m_pOwner = this;
}

CUpnpSession::~CUpnpSession() = default;

void CUpnpSession::Map(const MappingRequest& request)
{
    m_request = request;
    m_granted = GrantedMapping{};
    m_command.bUnmapOnly = false;
    m_command.bListAll = false;
    StartSearch();
}

void CUpnpSession::Unmap(unsigned nPort, bool bTcp)
{
    m_request.nPort = nPort;
    m_request.bTcp = bTcp;
    m_command.bUnmapOnly = true;
    m_command.bListAll = false;
    StartSearch();
}

void CUpnpSession::List()
{
    m_command.bListAll = true;
    StartSearch();
}

void CUpnpSession::Abandon()
{
    EndSearch();
    m_deviceSocket.Close();
    m_command.nKind = NoRequest;
}

void CUpnpSession::EndCommand(bool bSucceeded)
{
    Abandon();
    if (bSucceeded && !m_command.bUnmapOnly && !m_command.bListAll && m_granted.nExternalPort != 0)
        m_host.OnMappingGranted(m_granted);
    m_host.OnSessionEnded(bSucceeded);
}

// The look-up confirms the mapping: UPnP maps the external port the add asked for.
void CUpnpSession::NoteGranted(const PortMappingEntry& entry)
{
    m_granted.nProtocol = MappingProtocol::Upnp;
    m_granted.bTcp = m_request.bTcp;
    m_granted.nInternalPort = m_request.nPort;
    m_granted.nExternalPort = m_request.nPort;
    m_granted.nLeaseSeconds = static_cast<unsigned>(std::strtoul(entry.strLeaseDuration, nullptr, 10));
}

void CUpnpSession::StartSearch()
{
    Abandon();
    m_nIgnoredAnswers = 0;
    if (!AfxSocketInit()) {
        Log(LogText::kSocketInitFailed, false);
        EndCommand(false);
        return;
    }
    Log(LogText::kSearchStarted, true);
    if (!m_searchSocket.Create(0, SOCK_DGRAM, FD_ALL_EVENTS)) {
        Log(LogText::kSocketCreateFailed, false);
        EndCommand(false);
        return;
    }
    const CString request = BuildSearchRequest();
    if (m_searchSocket.SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0) == SOCKET_ERROR) {
        Log(LogText::kSearchFailed, false);
        EndCommand(false);
        return;
    }
    m_searchRepeatTimer.Start(kSearchRepeatMs);
    m_searchHintTimer.Start(kSearchHintMs);
}

void CUpnpSession::RepeatSearch()
{
    // Failures go unlogged: the first search went out, and the hint still comes.
    for (const char* pszServiceType : {kServiceType, kIpV2ServiceType, kPppServiceType}) {
        const CString request = BuildSearchRequest(pszServiceType);
        m_searchSocket.SendTo(request, request.GetLength(), kSsdpPort, kMulticastGroup, 0);
    }
}

void CUpnpSession::OnSearchUnanswered()
{
    Log(LogText::kNoRouterYet, false);
}

void CUpnpSession::EndSearch()
{
    m_searchRepeatTimer.Cancel();
    m_searchHintTimer.Cancel();
    m_searchSocket.Close();
}

void CUpnpSession::OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender)
{
    if (!AnswerNamesService(pAnswer, static_cast<std::uint32_t>(nLength))) {
        IgnoreAnswer(LogText::kNoRouterInAnswer);
        return;
    }
    const CString url = AnswerDeviceUrl(pAnswer);
    if (url.IsEmpty()) {
        IgnoreAnswer(LogText::kNoUrlInAnswer);
        return;
    }
    // Any host could otherwise steer the command to a third host, or end the search with
    // a URL that cannot be split: the URL must name the address the answer came from.
    if (UrlHost(url) != sender) {
        IgnoreAnswer(LogText::kForeignUrlHost);
        return;
    }
    Log(CString(LogText::kRouterResponded) + ShownDeviceText(url), false);
    EndSearch();
    m_host.OnRouterFound();
    RequestDescription(url);
}

void CUpnpSession::IgnoreAnswer(const char* pszReason)
{
    if (m_nIgnoredAnswers < kMaxIgnoredAnswersLogged)
        Log(pszReason, false);
    else if (m_nIgnoredAnswers == kMaxIgnoredAnswersLogged)
        Log(LogText::kFurtherAnswersIgnored, false);
    else
        return;
    ++m_nIgnoredAnswers;
}

void CUpnpSession::RequestDescription(const CString& url)
{
    const DeviceUrl parts = SplitDeviceUrl(url);
    // "host/path:port/..." splits into a host that is not the one checked against the sender.
    if (!parts.IsValid() || parts.strHost != UrlHost(url)) {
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

SoapTarget CUpnpSession::DeviceTarget() const
{
    return SoapTarget{m_strControlUrl, m_strDeviceHost, m_nDevicePort, m_strServiceType};
}

void CUpnpSession::SendToDevice(const CString& request, RequestKind nKind, bool bMPost)
{
    m_command.nKind = nKind;
    m_command.bMPost = bMPost;
    // Told first: a request that fails at once ends the command, and its deadline with it.
    m_host.OnRequestSent();
    m_deviceSocket.SendRequest(m_strDeviceHost, m_nDevicePort, request);
}

void CUpnpSession::SendDeletePortMapping(bool bMPost)
{
    SendToDevice(BuildDeletePortMapping(DeviceTarget(), m_request.nPort, m_request.bTcp, bMPost), DeleteRequest,
                 bMPost);
    Log(LogText::kDeleteRequested, false);
}

void CUpnpSession::SendAddPortMapping(bool bMPost)
{
    SendToDevice(BuildAddPortMapping(DeviceTarget(), m_request.nPort, m_request.bTcp, m_request.strAddress,
                                     m_request.strDescription, bMPost, m_request.nLeaseSeconds),
                 AddRequest, bMPost);
    Log(LogText::kAddRequested, false);
}

void CUpnpSession::SendGetSpecificEntry(bool bMPost)
{
    SendToDevice(BuildGetSpecificEntry(DeviceTarget(), m_request.nPort, m_request.bTcp, bMPost), GetSpecificRequest,
                 bMPost);
    Log(LogText::kLookUpRequested, false);
}

void CUpnpSession::SendGetGenericEntry(bool bMPost)
{
    SendToDevice(BuildGetGenericEntry(DeviceTarget(), m_command.nListIndex, bMPost), GetGenericRequest, bMPost);
}

void CUpnpSession::SendGetExternalAddress(bool bMPost)
{
    SendToDevice(BuildGetExternalAddress(DeviceTarget(), bMPost), ExternalAddressRequest, bMPost);
    Log(LogText::kExternalAddressRequested, false);
}
