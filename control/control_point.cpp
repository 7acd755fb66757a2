#include "control/control_point.h"

#include "control/log_texts.h"

CControlPoint::CControlPoint() = default;

CControlPoint::~CControlPoint() = default;

void CControlPoint::SetLogWindow(HWND hWnd)
{
    m_hLogWnd = hWnd;
}

void CControlPoint::MapPort(const MappingRequest& request)
{
    BeginCommand().Map(request);
}

void CControlPoint::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    MapPort(request);
}

void CControlPoint::UnmapPort(unsigned nPort, bool bTcp)
{
    BeginCommand().Unmap(nPort, bTcp);
}

void CControlPoint::ListMappings()
{
    BeginCommand().List();
}

CPortMappingSession& CControlPoint::BeginCommand()
{
    AbandonCommand();
    m_granted = GrantedMapping{};
    return m_upnp;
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

void CControlPoint::OnRouterFound()
{
    if (m_pObserver)
        m_pObserver->OnRouterFound();
}

void CControlPoint::OnRequestSent()
{
    m_answerDeadline.Start(m_nAnswerDeadlineMs);
}

void CControlPoint::OnMappingGranted(const GrantedMapping& granted)
{
    m_granted = granted;
}

void CControlPoint::OnSessionEnded(bool bSucceeded)
{
    EndCommand(bSucceeded);
}

void CControlPoint::EndCommand(bool bSucceeded)
{
    AbandonCommand();
    if (m_pObserver)
        m_pObserver->OnCommandEnded(bSucceeded);
}

// Whatever the command still had going stops here: a late reply to it must not be judged
// as the reply to a later command's request.
void CControlPoint::AbandonCommand()
{
    m_answerDeadline.Cancel();
    m_upnp.Abandon();
}

void CControlPoint::OnAnswerOverdue()
{
    m_upnp.Abandon();
    Log(LogText::kNoAnswerInTime, false);
    EndCommand(false);
}
