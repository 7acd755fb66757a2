// CWin32Control: what stands behind the handle of a real Win32 control. Messages pass
// on to the control; those that carry text carry it as UTF-16 there.
#pragma once

#include "platform/event_loop.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "platform/win32/window_api.h"

class CWin32Control : public CWindowControl, private CTimerSink {
public:
    // A read-only pane keeps the exact bytes it was given, as only valid UTF-8 would
    // come back from the control unchanged.
    CWin32Control(Win32::Window hWnd, bool bKeepsBytes);
    ~CWin32Control() override;
    CWin32Control(const CWin32Control&) = delete;
    CWin32Control& operator=(const CWin32Control&) = delete;

    Win32::Window Window() const { return m_hWnd; }

    CString GetText() const override;
    void SetText(const CString& text) override;
    // The log pane takes the new lines alone: setting its whole text for every line had
    // the system lay out all of it again each time, which made a long listing quadratic.
    // Each change to the control costs the system a few milliseconds whatever its size,
    // more than a listing takes for a line: the first line shows at once, those that
    // follow within a frame together at its end.
    bool AppendText(const CString& tail) override;
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override;
    CRect GetPlace() const override;
    void SetPlace(const CRect& place) override;

private:
    void OnTimer() override;
    void ShowNewLines();

    Win32::Window m_hWnd;
    bool m_bKeepsBytes;
    CString m_strBytes;
    // How much of m_strBytes the control shows; the rest waits for the end of the frame.
    int m_nShown = 0;
    bool m_bFrameRunning = false;
    CEventLoop::TimerId m_frameTimer{};
};

// The common controls' list view in report view. It keeps the rows it was given, each
// behind its place in m_rows (the row's lParam), so that a sort compares them as given.
class CWin32ListView : public CWin32Control, public CListViewControl {
public:
    explicit CWin32ListView(Win32::Window hWnd);

    void SetColumns(const std::vector<CListColumn>& columns) override;
    void SetRows(const std::vector<CListRow>& rows) override;
    std::vector<CListRow> GetRows() const override;
    int GetSelectedRow() const override;
    void SelectRow(int nRow) override;
    void ClickColumn(int nColumn) override;

private:
    void Sort();

    std::vector<CListRow> m_rows;
    CListSort m_sort;
};
