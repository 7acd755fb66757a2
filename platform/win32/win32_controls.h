// CWin32Control: what stands behind the handle of a real Win32 control. Messages pass
// on to the control; those that carry text carry it as UTF-16 there.
#pragma once

#include "platform/window.h"
#include "platform/win32/window_api.h"

class CWin32Control : public CWindowControl {
public:
    // A read-only pane keeps the exact bytes it was given, as only valid UTF-8 would
    // come back from the control unchanged.
    CWin32Control(Win32::Window hWnd, bool bKeepsBytes) : m_hWnd(hWnd), m_bKeepsBytes(bKeepsBytes) {}

    Win32::Window Window() const { return m_hWnd; }

    CString GetText() const override;
    void SetText(const CString& text) override;
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override;

private:
    Win32::Window m_hWnd;
    bool m_bKeepsBytes;
    CString m_strBytes;
};
