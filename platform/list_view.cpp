#include "platform/list_view.h"

#include <algorithm>
#include <cstring>
#include <cctype>

namespace {
int CompareText(const CString& a, const CString& b)
{
    // Case-blind, as a list view's own sort; bytes beyond ASCII compare as they are.
    const std::size_t nLength = std::min(a.str().size(), b.str().size());
    for (std::size_t i = 0; i < nLength; ++i) {
        const auto chA = static_cast<unsigned char>(a.str()[i]);
        const auto chB = static_cast<unsigned char>(b.str()[i]);
        const int nA = chA < 0x80 ? std::tolower(chA) : chA;
        const int nB = chB < 0x80 ? std::tolower(chB) : chB;
        if (nA != nB)
            return nA < nB ? -1 : 1;
    }
    return a.str().size() == b.str().size() ? 0 : (a.str().size() < b.str().size() ? -1 : 1);
}
} // namespace

bool ListRowBefore(const CListRow& a, const CListRow& b, int nColumn)
{
    const auto column = static_cast<std::size_t>(nColumn);
    if (nColumn < 0 || column >= a.cells.size() || column >= b.cells.size())
        return false;
    const CListCell& cellA = a.cells[column];
    const CListCell& cellB = b.cells[column];
    if (cellA.nSortKey && cellB.nSortKey)
        return *cellA.nSortKey < *cellB.nSortKey;
    return CompareText(cellA.strText, cellB.strText) < 0;
}

void CListSort::Apply(std::vector<CListRow>& rows) const
{
    if (nColumn < 0)
        return;
    std::stable_sort(rows.begin(), rows.end(), [this](const CListRow& a, const CListRow& b) {
        return bAscending ? ListRowBefore(a, b, nColumn) : ListRowBefore(b, a, nColumn);
    });
}

CListViewControl* AfxListViewFromHandle(HWND hWnd)
{
    return dynamic_cast<CListViewControl*>(AfxControlFromHandle(hWnd));
}

void CMemoryListView::SetRows(const std::vector<CListRow>& rows)
{
    m_rows = rows;
    m_sort.Apply(m_rows);
    m_nSelected = -1;
}

void CMemoryListView::SelectRow(int nRow)
{
    m_nSelected = nRow >= 0 && nRow < static_cast<int>(m_rows.size()) ? nRow : -1;
}

void CMemoryListView::ClickColumn(int nColumn)
{
    // The selection stays on its row as the rows move.
    const std::optional<CListRow> selected =
        m_nSelected >= 0 ? std::optional<CListRow>(m_rows[static_cast<std::size_t>(m_nSelected)]) : std::nullopt;
    m_sort.Click(nColumn);
    m_sort.Apply(m_rows);
    if (selected)
        m_nSelected = static_cast<int>(std::find(m_rows.begin(), m_rows.end(), *selected) - m_rows.begin());
}
