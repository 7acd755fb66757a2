#include "platform/win32/win32_controls.h"

#include <algorithm>
#include <cstring>

namespace {
// A frame of a 60 Hz screen.
constexpr int kFrameMs = 16;

CString TextArgument(LPARAM lParam)
{
    const char* psz = reinterpret_cast<const char*>(lParam);
    return psz ? psz : "";
}
} // namespace

CWin32Control::CWin32Control(Win32::Window hWnd, bool bKeepsBytes) : m_hWnd(hWnd), m_bKeepsBytes(bKeepsBytes)
{
    if (m_bKeepsBytes)
        Win32::LiftTextLimit(m_hWnd);
}

CWin32Control::~CWin32Control()
{
    if (m_bFrameRunning)
        CEventLoop::Current().CancelTimer(m_frameTimer);
}

CString CWin32Control::GetText() const
{
    return m_bKeepsBytes ? m_strBytes : CString(Win32::GetText(m_hWnd));
}

void CWin32Control::SetText(const CString& text)
{
    if (m_bKeepsBytes) {
        m_strBytes = text;
        m_nShown = text.GetLength();
    }
    Win32::SetText(m_hWnd, text.str());
}

bool CWin32Control::AppendText(const CString& tail)
{
    if (!m_bKeepsBytes)
        return false;
    m_strBytes += tail;
    if (!m_bFrameRunning)
        ShowNewLines();
    return true;
}

void CWin32Control::ShowNewLines()
{
    Win32::AppendToPane(m_hWnd, m_strBytes.str().substr(static_cast<std::size_t>(m_nShown)));
    m_nShown = m_strBytes.GetLength();
    m_frameTimer = CEventLoop::Current().StartTimer(kFrameMs, this);
    m_bFrameRunning = true;
}

void CWin32Control::OnTimer()
{
    m_bFrameRunning = false;
    if (m_nShown < m_strBytes.GetLength())
        ShowNewLines();
}

LRESULT CWin32Control::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_GETTEXTLENGTH:
        return GetText().GetLength();
    case WM_GETTEXT: {
        if (wParam == 0)
            return 0;
        const CString text = GetText();
        const std::size_t nCopied = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), text.GetString(), nCopied);
        reinterpret_cast<char*>(lParam)[nCopied] = '\0';
        return static_cast<LRESULT>(nCopied);
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_SELECTSTRING:
        return Win32::SendText(m_hWnd, nMessage, wParam, TextArgument(lParam).str());
    case CB_GETLBTEXTLEN: {
        std::string item;
        return Win32::GetComboItem(m_hWnd, wParam, item) ? static_cast<LRESULT>(item.size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
        std::string item;
        if (!Win32::GetComboItem(m_hWnd, wParam, item))
            return CB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
        return static_cast<LRESULT>(item.size());
    }
    default:
        return Win32::Send(m_hWnd, nMessage, wParam, lParam);
    }
}
