#include "platform/win32/list_view_api.h"

#include "platform/win32/utf16.h"

#include <windows.h>
#include <commctrl.h>

namespace Win32 {
namespace {
HWND Hwnd(Window hWnd)
{
    return static_cast<HWND>(hWnd);
}

int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM lSort)
{
    const auto& before = *reinterpret_cast<const std::function<bool(std::intptr_t, std::intptr_t)>*>(lSort);
    if (before(a, b))
        return -1;
    return before(b, a) ? 1 : 0;
}
} // namespace

void SetUpListView(Window hList)
{
    ::SendMessageW(Hwnd(hList), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

void SetListColumns(Window hList, const std::vector<std::string>& titles, const std::vector<int>& widths)
{
    HWND hWnd = Hwnd(hList);
    while (::SendMessageW(hWnd, LVM_DELETECOLUMN, 0, 0)) {
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        RECT units{0, 0, i < widths.size() ? widths[i] : 40, 8};
        ::MapDialogRect(::GetParent(hWnd), &units);
        std::wstring title = WidenText(titles[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = units.right;
        column.iSubItem = static_cast<int>(i);
        ::SendMessageW(hWnd, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void SetListRows(Window hList, const std::vector<std::vector<std::string>>& rows, const std::vector<std::intptr_t>& values)
{
    HWND hWnd = Hwnd(hList);
    ::SendMessageW(hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t nRow = 0; nRow < rows.size(); ++nRow) {
        for (std::size_t nColumn = 0; nColumn < rows[nRow].size(); ++nColumn) {
            std::wstring text = WidenText(rows[nRow][nColumn]);
            LVITEMW item{};
            item.iItem = static_cast<int>(nRow);
            item.iSubItem = static_cast<int>(nColumn);
            item.pszText = text.data();
            item.mask = LVIF_TEXT;
            if (nColumn == 0) {
                item.mask |= LVIF_PARAM;
                item.lParam = values[nRow];
                ::SendMessageW(hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            } else {
                ::SendMessageW(hWnd, LVM_SETITEMTEXTW, nRow, reinterpret_cast<LPARAM>(&item));
            }
        }
    }
    ::SendMessageW(hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(hWnd, nullptr, TRUE);
}

int ListRowCount(Window hList)
{
    return static_cast<int>(::SendMessageW(Hwnd(hList), LVM_GETITEMCOUNT, 0, 0));
}

std::intptr_t ListRowValue(Window hList, int nRow)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = nRow;
    ::SendMessageW(Hwnd(hList), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

int SelectedListRow(Window hList)
{
    return static_cast<int>(::SendMessageW(Hwnd(hList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void SelectListRow(Window hList, int nRow)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Row -1 names every row: none stays selected.
    item.state = nRow >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    if (nRow < 0)
        ::SendMessageW(Hwnd(hList), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    else
        ::SendMessageW(Hwnd(hList), LVM_SETITEMSTATE, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
}

void SortListRows(Window hList, const std::function<bool(std::intptr_t, std::intptr_t)>& before)
{
    ::SendMessageW(Hwnd(hList), LVM_SORTITEMS, reinterpret_cast<WPARAM>(&before), reinterpret_cast<LPARAM>(&CompareRows));
}

bool ListColumnClicked(std::intptr_t nNotify, Window& hList, int& nColumn)
{
    const auto* pHeader = reinterpret_cast<const NMHDR*>(nNotify);
    if (!pHeader || pHeader->code != LVN_COLUMNCLICK)
        return false;
    hList = pHeader->hwndFrom;
    nColumn = reinterpret_cast<const NMLISTVIEW*>(nNotify)->iSubItem;
    return true;
}
} // namespace Win32
