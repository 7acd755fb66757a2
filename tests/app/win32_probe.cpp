#include "tests/app/win32_probe.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

namespace Win32Probe {
namespace {
HWND Hwnd(Window hWnd)
{
    return static_cast<HWND>(hWnd);
}
} // namespace

std::wstring ClassName(Window hWnd)
{
    wchar_t szName[64] = {};
    ::GetClassNameW(Hwnd(hWnd), szName, 64);
    return szName;
}

std::wstring Text(Window hWnd)
{
    // The extra character is room for the terminator. The reported length may exceed the real one,
    // so the count actually copied sets the final size, and a failed call gives an empty string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(Hwnd(hWnd))) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(Hwnd(hWnd), text.data(), static_cast<int>(text.size()))));
    return text;
}

int ControlId(Window hWnd)
{
    // Cutting to 16 bits and extending the sign makes an id held as 0xFFFF come back as -1, the
    // way a template writes it.
    return static_cast<int>(static_cast<short>(::GetDlgCtrlID(Hwnd(hWnd))));
}

std::uint32_t Style(Window hWnd)
{
    return static_cast<std::uint32_t>(::GetWindowLongW(Hwnd(hWnd), GWL_STYLE));
}

Rect PlaceInParent(Window hWnd)
{
    // A RECT is laid out as two POINTs, so one call maps both corners from screen to parent
    // coordinates. With no parent, they stay screen coordinates.
    RECT rect{};
    ::GetWindowRect(Hwnd(hWnd), &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(Hwnd(hWnd)), reinterpret_cast<POINT*>(&rect), 2);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Rect ClientRect(Window hWnd)
{
    RECT rect{};
    ::GetClientRect(Hwnd(hWnd), &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

bool IsVisible(Window hWnd)
{
    return ::IsWindowVisible(Hwnd(hWnd));
}

bool IsEnabled(Window hWnd)
{
    return ::IsWindowEnabled(Hwnd(hWnd));
}

Window Parent(Window hWnd)
{
    return ::GetParent(Hwnd(hWnd));
}

Window Owner(Window hWnd)
{
    return ::GetWindow(Hwnd(hWnd), GW_OWNER);
}

Window Focus()
{
    return ::GetFocus();
}

bool HasIcon(Window hWnd, bool bBig)
{
    return ::SendMessageW(Hwnd(hWnd), WM_GETICON, bBig ? ICON_BIG : ICON_SMALL, 0) != 0;
}

Window NextTabStop(Window hDialog, Window hControl)
{
    return ::GetNextDlgTabItem(Hwnd(hDialog), Hwnd(hControl), FALSE);
}

std::intptr_t Send(Window hWnd, unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ::SendMessageW(Hwnd(hWnd), nMessage, wParam, lParam);
}

void Post(Window hWnd, unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam)
{
    ::PostMessageW(Hwnd(hWnd), nMessage, wParam, lParam);
}

void PostKey(Window hWnd, unsigned nVirtualKey)
{
    // The scan code belongs in bits 16 to 23 and the repeat count of 1 in the low word. Return has
    // scan code 0x1C, so its press carries 0x001C0001. The release also sets bits 30 and 31,
    // giving 0xC01C0001.
    const LPARAM nScan = static_cast<LPARAM>(::MapVirtualKeyW(nVirtualKey, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(Hwnd(hWnd), WM_KEYDOWN, nVirtualKey, nScan | 1);
    ::PostMessageW(Hwnd(hWnd), WM_KEYUP, nVirtualKey, nScan | 1 | (LPARAM{3} << 30));
}

void Click(Window hButton)
{
    ::SendMessageW(Hwnd(hButton), BM_CLICK, 0, 0);
}

void Type(Window hWnd, const std::wstring& text)
{
    for (const wchar_t ch : text)
        ::SendMessageW(Hwnd(hWnd), WM_CHAR, static_cast<WPARAM>(ch), 1);
}

std::wstring ComboItem(Window hComboBox, int nIndex)
{
    const LRESULT nLength = ::SendMessageW(Hwnd(hComboBox), CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    // Tested before the buffer is sized, as CB_ERR is -1 and would make an empty one.
    if (nLength == CB_ERR)
        return L"<none>";
    std::wstring text(static_cast<std::size_t>(nLength) + 1, L'\0');
    ::SendMessageW(Hwnd(hComboBox), CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(nLength));
    return text;
}

std::vector<MenuEntry> SystemMenu(Window hWnd)
{
    std::vector<MenuEntry> entries;
    // FALSE fetches the window's current menu, where TRUE would reset it and lose added entries.
    HMENU hMenu = ::GetSystemMenu(Hwnd(hWnd), FALSE);
    const int nCount = hMenu ? ::GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < nCount; ++i) {
        wchar_t szText[256] = {};
        ::GetMenuStringW(hMenu, static_cast<UINT>(i), szText, 256, MF_BYPOSITION);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        const bool bSeparator =
            ::GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &info) && (info.fType & MFT_SEPARATOR);
        entries.push_back(MenuEntry{::GetMenuItemID(hMenu, i), szText, bSeparator});
    }
    return entries;
}

Window FindWindowByCaption(const std::wstring& caption)
{
    struct Search {
        const std::wstring* pCaption;
        HWND hFound;
    } search{&caption, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pSearch = reinterpret_cast<Search*>(lParam);
            if (::IsWindowVisible(hWnd) && Text(hWnd) == *pSearch->pCaption) {
                pSearch->hFound = hWnd;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

std::vector<Window> Children(Window hWnd)
{
    std::vector<Window> children;
    for (HWND hChild = ::GetWindow(Hwnd(hWnd), GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT))
        children.push_back(hChild);
    return children;
}
void GrowBy(Window hWnd, int nWider, int nTaller)
{
    RECT rect{};
    ::GetWindowRect(Hwnd(hWnd), &rect);
    ::SetWindowPos(Hwnd(hWnd), nullptr, 0, 0, rect.right - rect.left + nWider, rect.bottom - rect.top + nTaller,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<std::wstring> ListColumns(Window hList)
{
    std::vector<std::wstring> titles;
    HWND hHeader = reinterpret_cast<HWND>(::SendMessageW(Hwnd(hList), LVM_GETHEADER, 0, 0));
    const int nCount = static_cast<int>(::SendMessageW(hHeader, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < nCount; ++i) {
        wchar_t szTitle[128] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = szTitle;
        column.cchTextMax = 128;
        ::SendMessageW(Hwnd(hList), LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        titles.emplace_back(szTitle);
    }
    return titles;
}

std::vector<std::vector<std::wstring>> ListRows(Window hList)
{
    std::vector<std::vector<std::wstring>> rows;
    const auto nColumns = ListColumns(hList).size();
    const int nCount = static_cast<int>(::SendMessageW(Hwnd(hList), LVM_GETITEMCOUNT, 0, 0));
    for (int nRow = 0; nRow < nCount; ++nRow) {
        std::vector<std::wstring> cells;
        for (std::size_t nColumn = 0; nColumn < nColumns; ++nColumn) {
            wchar_t szText[256] = {};
            LVITEMW item{};
            item.iSubItem = static_cast<int>(nColumn);
            item.pszText = szText;
            item.cchTextMax = 256;
            ::SendMessageW(Hwnd(hList), LVM_GETITEMTEXTW, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
            cells.emplace_back(szText);
        }
        rows.push_back(cells);
    }
    return rows;
}

void ClickListColumn(Window hList, int nColumn)
{
    NMLISTVIEW notify{};
    notify.hdr.hwndFrom = Hwnd(hList);
    notify.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(Hwnd(hList)));
    notify.hdr.code = LVN_COLUMNCLICK;
    notify.iItem = -1;
    notify.iSubItem = nColumn;
    ::SendMessageW(::GetParent(Hwnd(hList)), WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

EditLines Lines(Window hEdit)
{
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_PAGE;
    ::GetScrollInfo(Hwnd(hEdit), SB_VERT, &scroll);
    return EditLines{static_cast<int>(::SendMessageW(Hwnd(hEdit), EM_GETLINECOUNT, 0, 0)),
                     static_cast<int>(::SendMessageW(Hwnd(hEdit), EM_GETFIRSTVISIBLELINE, 0, 0)),
                     static_cast<int>(scroll.nPage)};
}

double ProcessCpuSeconds()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::wstring LastLine(Window hEdit)
{
    const auto nLine = static_cast<WPARAM>(::SendMessageW(Hwnd(hEdit), EM_GETLINECOUNT, 0, 0)) - 2;
    const LRESULT nStart = ::SendMessageW(Hwnd(hEdit), EM_LINEINDEX, nLine, 0);
    if (nStart < 0)
        return std::wstring();
    const auto nLength = static_cast<std::size_t>(::SendMessageW(Hwnd(hEdit), EM_LINELENGTH, static_cast<WPARAM>(nStart), 0));
    // EM_GETLINE reads the buffer's size from its first WORD.
    std::wstring line(std::max<std::size_t>(nLength, 1), L'\0');
    line[0] = static_cast<wchar_t>(nLength);
    line.resize(static_cast<std::size_t>(
        ::SendMessageW(Hwnd(hEdit), EM_GETLINE, nLine, reinterpret_cast<LPARAM>(line.data()))));
    return line;
}

std::pair<int, int> Selection(Window hEdit)
{
    DWORD nStart = 0;
    DWORD nEnd = 0;
    ::SendMessageW(Hwnd(hEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&nStart), reinterpret_cast<LPARAM>(&nEnd));
    return {static_cast<int>(nStart), static_cast<int>(nEnd)};
}
} // namespace Win32Probe
