#include "platform/win32/win32_controls.h"

#include "platform/win32/list_view_api.h"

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

CRect CWin32Control::GetPlace() const
{
    const Win32::Place place = Win32::ControlPlace(m_hWnd);
    return CRect{place.left, place.top, place.right, place.bottom};
}

void CWin32Control::SetPlace(const CRect& place)
{
    Win32::PlaceControl(m_hWnd, Win32::Place{place.left, place.top, place.right, place.bottom});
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

CWin32ListView::CWin32ListView(Win32::Window hWnd) : CWin32Control(hWnd, false)
{
    Win32::SetUpListView(hWnd);
}

void CWin32ListView::SetColumns(const std::vector<CListColumn>& columns)
{
    std::vector<std::string> titles;
    std::vector<int> widths;
    for (const CListColumn& column : columns) {
        titles.push_back(column.strTitle.str());
        widths.push_back(column.nWidth);
    }
    Win32::SetListColumns(Window(), titles, widths);
}

void CWin32ListView::SetRows(const std::vector<CListRow>& rows)
{
    m_rows = rows;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::intptr_t> places;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        for (const CListCell& cell : rows[i].cells)
            cells.push_back(cell.strText.str());
        texts.push_back(std::move(cells));
        places.push_back(static_cast<std::intptr_t>(i));
    }
    Win32::SetListRows(Window(), texts, places);
    Sort();
}

std::vector<CListRow> CWin32ListView::GetRows() const
{
    std::vector<CListRow> rows;
    const int nCount = Win32::ListRowCount(Window());
    for (int i = 0; i < nCount; ++i) {
        const auto nPlace = static_cast<std::size_t>(Win32::ListRowValue(Window(), i));
        if (nPlace < m_rows.size())
            rows.push_back(m_rows[nPlace]);
    }
    return rows;
}

int CWin32ListView::GetSelectedRow() const
{
    return Win32::SelectedListRow(Window());
}

void CWin32ListView::SelectRow(int nRow)
{
    Win32::SelectListRow(Window(), -1);
    if (nRow >= 0 && nRow < Win32::ListRowCount(Window()))
        Win32::SelectListRow(Window(), nRow);
}

void CWin32ListView::ClickColumn(int nColumn)
{
    m_sort.Click(nColumn);
    Sort();
}

void CWin32ListView::Sort()
{
    if (m_sort.nColumn < 0)
        return;
    // The list's own sort need not be stable: rows that compare equal keep the order they
    // are shown in, as the other front ends' lists keep it.
    std::vector<int> shownAt(m_rows.size());
    const int nCount = Win32::ListRowCount(Window());
    for (int i = 0; i < nCount; ++i) {
        const auto nPlace = static_cast<std::size_t>(Win32::ListRowValue(Window(), i));
        if (nPlace < shownAt.size())
            shownAt[nPlace] = i;
    }
    Win32::SortListRows(Window(), [&](std::intptr_t a, std::intptr_t b) {
        const CListRow& rowA = m_rows[static_cast<std::size_t>(a)];
        const CListRow& rowB = m_rows[static_cast<std::size_t>(b)];
        const bool bBefore = m_sort.bAscending ? ListRowBefore(rowA, rowB, m_sort.nColumn) : ListRowBefore(rowB, rowA, m_sort.nColumn);
        const bool bAfter = m_sort.bAscending ? ListRowBefore(rowB, rowA, m_sort.nColumn) : ListRowBefore(rowA, rowB, m_sort.nColumn);
        return bBefore || (!bAfter && shownAt[static_cast<std::size_t>(a)] < shownAt[static_cast<std::size_t>(b)]);
    });
}
