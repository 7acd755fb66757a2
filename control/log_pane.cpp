#include "control/log_pane.h"

void CLogPane::Write(const CString& text, bool bReplace)
{
    if (m_pObserver)
        m_pObserver->OnLogLine(text, bReplace);
    if (!IsWindow(m_hWnd))
        return;
    const CString line = text + "\r\n";
    if (bReplace)
        m_strText = line;
    else
        m_strText += line;
    // A long listing logs thousands of lines: setting the whole log for each made it
    // quadratic, so a pane that can take the new line alone gets only that.
    if (bReplace || !AppendWindowText(m_hWnd, line))
        SetWindowText(m_hWnd, m_strText);
}

bool CLogPane::Defer(const CString& line)
{
    if (!m_bFirstLinePending)
        return false;
    m_deferred.push_back(line);
    return true;
}

std::vector<CString> CLogPane::TakeDeferred()
{
    m_bFirstLinePending = false;
    std::vector<CString> deferred = std::move(m_deferred);
    m_deferred.clear();
    return deferred;
}
