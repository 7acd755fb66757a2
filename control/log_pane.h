// CLogPane: where a command's lines go: the observer, and the window's log pane when one
// is set. Lines the state files tell before a command's first line wait for that line, which
// starts a new log and would otherwise sweep them away.
#pragma once

#include "control/command_observer.h"
#include "platform/string.h"
#include "platform/window.h"

#include <vector>

class CLogPane {
public:
    void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
    void SetObserver(CCommandObserver* pObserver) { m_pObserver = pObserver; }
    CCommandObserver* Observer() const { return m_pObserver; }
    const CString& Text() const { return m_strText; }

    void Write(const CString& text, bool bReplace);

    // A command starts: its first line is yet to come.
    void ExpectFirstLine() { m_bFirstLinePending = true; }
    bool IsFirstLinePending() const { return m_bFirstLinePending; }
    // A notice before the first line waits; false when it may be written at once.
    bool Defer(const CString& line);
    // The first line came (or the command ended): the waiting notices, to be written now.
    std::vector<CString> TakeDeferred();

private:
    CString m_strText;
    HWND m_hWnd = nullptr;
    CCommandObserver* m_pObserver = nullptr;
    bool m_bFirstLinePending = false;
    std::vector<CString> m_deferred;
};
