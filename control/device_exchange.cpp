#include "control/device_exchange.h"

#include "control/device_failure_line.h"
#include "control/log_texts.h"
#include "protocol/control_url.h"
#include "protocol/description.h"
#include "protocol/device_reply.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/http_status_line.h"

bool IsWholeDeviceUrl(const CString& url)
{
    const DeviceUrl parts = SplitDeviceUrl(url);
    // "host/path:port/..." splits into a host that is not the one checked against the sender.
    return parts.IsValid() && parts.strHost == UrlHost(url);
}

UpnpError ShownRouterError(const CSoapReply& reply)
{
    UpnpError error = ReadUpnpError(reply);
    error.strDescription = ShownDeviceText(error.strDescription);
    return error;
}

CDeviceExchange::CDeviceExchange(CSessionReport& report, CCommandLog& log, CExchangeListener& listener,
                                 CommandState& command)
    : m_report(report), m_log(log), m_listener(listener), m_command(command)
{
    m_socket.m_pOwner = this;
}

bool CDeviceExchange::ReadGivenDescription(const CString& routerUrl)
{
    m_log.StartLog(CString(LogText::kRouterUrlGiven) + ShownDeviceText(routerUrl));
    return RequestDescription(UrlWithoutScheme(routerUrl));
}

bool CDeviceExchange::RequestDescription(const CString& url, const CString& host)
{
    if (!IsWholeDeviceUrl(url)) {
        m_log.Log(LogText::kUrlNotValid);
        return false;
    }
    const DeviceUrl parts = SplitDeviceUrl(url);
    m_strHost = host.IsEmpty() ? parts.strHost : host;
    m_nPort = static_cast<unsigned>(parts.nPort);
    m_strDescriptionUrl = url;
    Send(BuildDescriptionRequest(parts), DescriptionRequest, false);
    m_log.Log(LogText::kDescriptionRequested);
    return true;
}

CString CDeviceExchange::LogModel(const CDeviceDescription& description)
{
    const CString model = ShownDeviceText(description.ModelName()) + " " + ShownDeviceText(description.ModelNumber());
    m_log.Log(CString(LogText::kDeviceModel) + model);
    return model;
}

bool CDeviceExchange::UseControlUrl(const CString& controlUrl, const CDeviceDescription& description,
                                    const CString& serviceType)
{
    const ControlTarget target =
        ResolveControlUrl(controlUrl, description.UrlBase(), SplitDeviceUrl(m_strDescriptionUrl));
    // The description's host is the one that answered the search; no other may receive
    // what the command sends.
    if (target.bElsewhere) {
        m_log.Log(LogText::kControlUrlElsewhere);
        Close();
        return false;
    }
    m_strServiceType = serviceType;
    m_strControlUrl = target.strPath;
    // From here on the device's port is the control URL's: every request goes there.
    m_nPort = target.nPort;
    return true;
}

void CDeviceExchange::AtRouter(const CString& host, unsigned nPort, const CString& controlUrl,
                               const CString& serviceType)
{
    m_strHost = host;
    m_nPort = nPort;
    m_strControlUrl = controlUrl;
    m_strServiceType = serviceType;
}

void CDeviceExchange::NoteRouterIn(GrantedMapping& granted) const
{
    granted.strRouterHost = m_strHost;
    granted.nRouterPort = m_nPort;
    granted.at = UpnpGrant{m_strControlUrl, m_strServiceType};
}

CString CDeviceExchange::MissingServiceLine(const CDeviceDescription& description, bool bDeviceClosed,
                                            const char* pszNoService)
{
    // A description is no SOAP reply: its status alone tells that it was refused, however
    // much of its body has come, so where the reply was cut cannot change the line.
    if (const int nStatus = m_socket.Reply().Http().StatusCode(); nStatus != 0 && nStatus != 200)
        return HttpStatusLine(nStatus);
    return description.IsComplete() || !bDeviceClosed ? CString(pszNoService) : CString(LogText::kDeviceClosed);
}

CString CDeviceExchange::ClosedLine()
{
    const CString status = StatusLine();
    return status.IsEmpty() ? CString(LogText::kDeviceClosed) : status;
}

CString CDeviceExchange::StatusLine()
{
    CDeviceReply& reply = m_socket.Reply();
    const int nStatus = reply.Http().StatusCode();
    if (nStatus == 0 || nStatus == 200 || reply.Soap().HasFault())
        return CString();
    return HttpStatusLine(nStatus);
}

CString CDeviceExchange::ReplyServer()
{
    return CString(m_socket.Reply().Http().Server());
}

void CDeviceExchange::Send(const CString& request, RequestKind nKind, bool bMPost)
{
    m_command.nKind = nKind;
    m_command.bMPost = bMPost;
    m_report.OnRequestSent();
    m_strRequest = request;
    m_nRepeats = 0;
    // Started first: a send that fails at once ends the command, which cancels it.
    m_repeatTimer.Start(m_waits.nFirstMs);
    m_socket.SendRequest(m_strHost, m_nPort, request, m_strSource);
}

void CDeviceExchange::Close()
{
    m_repeatTimer.Cancel();
    m_socket.Close();
    m_command.nKind = NoRequest;
}

// A lost segment of the request, or of the connection's set-up, would otherwise hold the
// command until its deadline; a fresh connection starts over without it.
void CDeviceExchange::OnRepeatDue()
{
    ++m_nRepeats;
    m_log.Log(m_nRepeats == 1 ? LogText::kAskingAgainAfter2 : LogText::kAskingAgainAfter4);
    if (m_nRepeats == 1)
        m_repeatTimer.Start(m_waits.nSecondMs);
    m_socket.SendRequest(m_strHost, m_nPort, m_strRequest, m_strSource);
}

void CDeviceExchange::OnDeviceReply(CDeviceReply& reply)
{
    // A reply that has begun is waited for: sending again would only start it over.
    m_repeatTimer.Cancel();
    if (reply.Http().IsMalformed()) {
        m_log.Log(LogText::kReplyMalformed);
        Close();
        m_listener.OnExchangeFailed(false);
        return;
    }
    Deliver(reply, false);
}

// A reply without a length runs to the close: what has arrived is all of it.
void CDeviceExchange::OnDeviceClosed()
{
    m_repeatTimer.Cancel();
    if (!Deliver(m_socket.Reply(), true))
        m_listener.OnExchangeClosed();
}

void CDeviceExchange::OnDeviceFailed(DeviceFailure nFailure)
{
    m_repeatTimer.Cancel();
    m_log.Log(DeviceFailureLine(nFailure));
    m_listener.OnExchangeFailed(true);
}

bool CDeviceExchange::Deliver(CDeviceReply& reply, bool bReplyEnded)
{
    if (m_command.nKind == DescriptionRequest)
        return m_listener.OnDescription(reply.Description(), bReplyEnded);
    const ReplyVerdict verdict = JudgeReply(reply, m_command.nKind, m_command.bMPost, bReplyEnded);
    if (verdict == ReplyVerdict::Wait)
        return false;
    if (verdict == ReplyVerdict::ResendAsMPost)
        m_listener.ResendAsMPost();
    else
        m_listener.OnVerdict(verdict, reply.Soap());
    return true;
}
