#include "cli/line_output.h"

CLineOutput::~CLineOutput()
{
    Flush();
}

void CLineOutput::Write(const std::string& text)
{
    m_strHeld += text;
    if (!m_bTimerRunning && !m_strHeld.empty()) {
        m_nTimer = m_loop.StartTimer(kHoldMs, this);
        m_bTimerRunning = true;
    }
}

void CLineOutput::Flush()
{
    if (m_bTimerRunning) {
        m_loop.CancelTimer(m_nTimer);
        m_bTimerRunning = false;
    }
    if (m_strHeld.empty())
        return;
    std::fwrite(m_strHeld.data(), 1, m_strHeld.size(), m_pFile);
    std::fflush(m_pFile);
    m_strHeld.clear();
}

void CLineOutput::OnTimer()
{
    m_bTimerRunning = false;
    Flush();
}
