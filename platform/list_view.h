// A report-view list control: titled columns and rows of cells, one row selected at a
// time, sorted by a click on a column's title (again: the other way round). Each front
// end has its own (the in-memory one here, QTableWidget, the common controls' list
// view); the dialog reaches it through its handle.
#pragma once

#include "platform/string.h"
#include "platform/window.h"

#include <cstdint>
#include <optional>
#include <vector>

// List-view styles, with the values Windows gives them.
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;

struct CListColumn {
    CString strTitle;
    int nWidth; // in dialog units
};

// A cell sorts by its key where both cells compared have one (a port, seconds left),
// else by its text.
struct CListCell {
    CString strText;
    std::optional<std::int64_t> nSortKey = std::nullopt;

    friend bool operator==(const CListCell&, const CListCell&) = default;
};

struct CListRow {
    std::vector<CListCell> cells;
    // The caller's own value for the row, which sorting carries along.
    std::intptr_t nData = 0;

    friend bool operator==(const CListRow&, const CListRow&) = default;
};

// Whether row a comes before row b when sorted by the column, ascending.
bool ListRowBefore(const CListRow& a, const CListRow& b, int nColumn);

class CListViewControl {
public:
    virtual void SetColumns(const std::vector<CListColumn>& columns) = 0;
    // Replaces every row; no row is selected afterwards, and the sort last clicked holds.
    virtual void SetRows(const std::vector<CListRow>& rows) = 0;
    // The rows in the order shown.
    virtual std::vector<CListRow> GetRows() const = 0;
    // The selected row's place in the order shown, or -1.
    virtual int GetSelectedRow() const = 0;
    virtual void SelectRow(int nRow) = 0;
    // What a click on the column's title does.
    virtual void ClickColumn(int nColumn) = 0;

protected:
    ~CListViewControl() = default;
};

// The list view behind the handle, or null when it names none.
CListViewControl* AfxListViewFromHandle(HWND hWnd);

// The sort a click on a column's title asks for: ascending by a new column, the other way
// round by the one sorted last. Column -1: none clicked yet.
struct CListSort {
    int nColumn = -1;
    bool bAscending = true;

    void Click(int nClicked)
    {
        bAscending = nClicked == nColumn ? !bAscending : true;
        nColumn = nClicked;
    }
    // The rows in this order; rows that compare equal keep theirs.
    void Apply(std::vector<CListRow>& rows) const;
};

// The list view with no display.
class CMemoryListView : public CWindowControl, public CListViewControl {
public:
    CString GetText() const override { return CString(); }
    void SetText(const CString&) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }

    void SetColumns(const std::vector<CListColumn>& columns) override { m_columns = columns; }
    void SetRows(const std::vector<CListRow>& rows) override;
    std::vector<CListRow> GetRows() const override { return m_rows; }
    int GetSelectedRow() const override { return m_nSelected; }
    void SelectRow(int nRow) override;
    void ClickColumn(int nColumn) override;

    const std::vector<CListColumn>& GetColumns() const { return m_columns; }

private:
    std::vector<CListColumn> m_columns;
    std::vector<CListRow> m_rows;
    int m_nSelected = -1;
    CListSort m_sort;
};
