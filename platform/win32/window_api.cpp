#include "platform/win32/window_api.h"

#include "platform/win32/utf16.h"

#include <windows.h>
#include <commctrl.h>

namespace Win32 {
namespace {
HWND Hwnd(Window hWnd)
{
    return static_cast<HWND>(hWnd);
}

INT_PTR CALLBACK DialogProc(HWND hDialog, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        ::SetWindowLongPtrW(hDialog, DWLP_USER, lParam);
        // The frame sets the focus itself once the dialog's own start-up has run.
        return FALSE;
    }
    auto* pHost = reinterpret_cast<CDialogHost*>(::GetWindowLongPtrW(hDialog, DWLP_USER));
    if (!pHost)
        return FALSE;
    if (nMessage == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hDialog, DWLP_USER, 0);
        return FALSE;
    }
    bool bHandled = false;
    const std::intptr_t nResult = pHost->OnDialogMessage(nMessage, wParam, lParam, bHandled);
    if (!bHandled)
        return FALSE;
    ::SetWindowLongPtrW(hDialog, DWLP_MSGRESULT, nResult);
    return TRUE;
}

int MenuIndexOf(HMENU hMenu, unsigned nId)
{
    const int nCount = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < nCount; ++i) {
        if (::GetMenuItemID(hMenu, i) == nId)
            return i;
    }
    return -1;
}

bool IsSeparatorAt(HMENU hMenu, int nPosition)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    return ::GetMenuItemInfoW(hMenu, static_cast<UINT>(nPosition), TRUE, &info) && (info.fType & MFT_SEPARATOR);
}
} // namespace

void InitializeControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES;
    ::InitCommonControlsEx(&controls);
}

std::string ModuleBaseName()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring name = szPath;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (const auto nDot = name.rfind(L'.'); nDot != std::wstring::npos)
        name.resize(nDot);
    return NarrowText(name);
}

Window CreateDialogWindow(const std::vector<std::uint8_t>& dialogTemplate, Window hOwner, CDialogHost* pHost)
{
    return ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                        reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), Hwnd(hOwner),
                                        DialogProc, reinterpret_cast<LPARAM>(pHost));
}

void DestroyDialogWindow(Window hDialog)
{
    ::DestroyWindow(Hwnd(hDialog));
}

BaseUnits DialogBaseUnits(const std::vector<std::uint8_t>& dialogTemplate)
{
    HWND hDialog = Hwnd(CreateDialogWindow(dialogTemplate, nullptr, nullptr));
    if (!hDialog) {
        const LONG nUnits = ::GetDialogBaseUnits();
        return BaseUnits{LOWORD(nUnits), HIWORD(nUnits)};
    }
    RECT rect{0, 0, 4, 8};
    ::MapDialogRect(hDialog, &rect);
    ::DestroyWindow(hDialog);
    return BaseUnits{rect.right, rect.bottom};
}

std::vector<Window> ChildWindows(Window hDialog)
{
    std::vector<Window> children;
    for (HWND hChild = ::GetWindow(Hwnd(hDialog), GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT))
        children.push_back(hChild);
    return children;
}

void RunModalLoop(Window hDialog, Window hOwner, const bool& bEnded)
{
    const bool bDisableOwner = hOwner && ::IsWindowEnabled(Hwnd(hOwner));
    if (bDisableOwner)
        ::EnableWindow(Hwnd(hOwner), FALSE);
    ::ShowWindow(Hwnd(hDialog), SW_SHOW);
    MSG message;
    while (!bEnded) {
        const BOOL bGot = ::GetMessageW(&message, nullptr, 0, 0);
        if (bGot <= 0) {
            // WM_QUIT belongs to the loop outside this one.
            if (bGot == 0)
                ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (!::IsDialogMessageW(Hwnd(hDialog), &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // The owner comes back before the dialog hides, so the activation returns to it.
    if (bDisableOwner)
        ::EnableWindow(Hwnd(hOwner), TRUE);
    ::ShowWindow(Hwnd(hDialog), SW_HIDE);
}

void ShowDialog(Window hDialog)
{
    ::ShowWindow(Hwnd(hDialog), SW_SHOW);
}

void WakeMessageLoop(Window hDialog)
{
    ::PostMessageW(Hwnd(hDialog), WM_NULL, 0, 0);
}

std::intptr_t Send(Window hWnd, unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ::SendMessageW(Hwnd(hWnd), nMessage, wParam, lParam);
}

std::intptr_t SendText(Window hWnd, unsigned nMessage, std::uintptr_t wParam, const std::string& text)
{
    const std::wstring wide = WidenText(text);
    return ::SendMessageW(Hwnd(hWnd), nMessage, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string GetText(Window hWnd)
{
    const int nLength = ::GetWindowTextLengthW(Hwnd(hWnd));
    std::wstring wide(static_cast<std::size_t>(nLength) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(::GetWindowTextW(Hwnd(hWnd), wide.data(), nLength + 1)));
    return NarrowText(wide);
}

void SetText(Window hWnd, const std::string& text)
{
    ::SetWindowTextW(Hwnd(hWnd), WidenText(text).c_str());
}

void AppendToPane(Window hEdit, const std::string& tail)
{
    HWND hWnd = Hwnd(hEdit);
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    const bool bFollow = !::GetScrollInfo(hWnd, SB_VERT, &scroll) ||
                         scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    const LRESULT nFirstLine = ::SendMessageW(hWnd, EM_GETFIRSTVISIBLELINE, 0, 0);
    DWORD nSelStart = 0;
    DWORD nSelEnd = 0;
    ::SendMessageW(hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&nSelStart), reinterpret_cast<LPARAM>(&nSelEnd));
    const int nLength = ::GetWindowTextLengthW(hWnd);
    ::SendMessageW(hWnd, EM_SETSEL, static_cast<WPARAM>(nLength), nLength);
    const std::wstring wide = WidenText(tail);
    ::SendMessageW(hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    ::SendMessageW(hWnd, EM_SETSEL, nSelStart, static_cast<LPARAM>(nSelEnd));
    if (bFollow)
        ::SendMessageW(hWnd, WM_VSCROLL, SB_BOTTOM, 0);
    else
        ::SendMessageW(hWnd, EM_LINESCROLL, 0, nFirstLine - ::SendMessageW(hWnd, EM_GETFIRSTVISIBLELINE, 0, 0));
}

void LiftTextLimit(Window hEdit)
{
    ::SendMessageW(Hwnd(hEdit), EM_SETLIMITTEXT, 0, 0);
}

bool GetComboItem(Window hComboBox, std::uintptr_t nIndex, std::string& rText)
{
    const LRESULT nLength = ::SendMessageW(Hwnd(hComboBox), CB_GETLBTEXTLEN, nIndex, 0);
    if (nLength == CB_ERR)
        return false;
    std::wstring wide(static_cast<std::size_t>(nLength) + 1, L'\0');
    const LRESULT nCopied = ::SendMessageW(Hwnd(hComboBox), CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(wide.data()));
    if (nCopied == CB_ERR)
        return false;
    wide.resize(static_cast<std::size_t>(nCopied));
    rText = NarrowText(wide);
    return true;
}

void FocusControl(Window hDialog, Window hControl)
{
    ::SendMessageW(Hwnd(hDialog), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
}

bool HasFocusWithin(Window hWnd)
{
    HWND hFocus = ::GetFocus();
    return hFocus && (hFocus == Hwnd(hWnd) || ::IsChild(Hwnd(hWnd), hFocus));
}

bool IsMinimized(Window hWnd)
{
    return ::IsIconic(Hwnd(hWnd));
}

void Minimize(Window hWnd)
{
    ::ShowWindow(Hwnd(hWnd), SW_MINIMIZE);
}

void Restore(Window hWnd)
{
    ::ShowWindow(Hwnd(hWnd), SW_RESTORE);
}

void StartMove(Window hWnd)
{
    ::PostMessageW(Hwnd(hWnd), WM_SYSCOMMAND, SC_MOVE, 0);
}

void Maximize(Window hWnd)
{
    ::ShowWindow(Hwnd(hWnd), SW_MAXIMIZE);
}

Place ControlPlace(Window hWnd)
{
    RECT rect{};
    ::GetWindowRect(Hwnd(hWnd), &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(Hwnd(hWnd)), reinterpret_cast<POINT*>(&rect), 2);
    return Place{rect.left, rect.top, rect.right, rect.bottom};
}

void PlaceControl(Window hWnd, const Place& place)
{
    ::SetWindowPos(Hwnd(hWnd), nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

Place ClientArea(Window hWnd)
{
    RECT rect{};
    ::GetClientRect(Hwnd(hWnd), &rect);
    return Place{rect.left, rect.top, rect.right, rect.bottom};
}

Place OuterSize(Window hWnd)
{
    RECT rect{};
    ::GetWindowRect(Hwnd(hWnd), &rect);
    return Place{0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

void SetMinimumTrackSize(std::intptr_t nMinMaxInfo, int nWidth, int nHeight)
{
    auto* pInfo = reinterpret_cast<MINMAXINFO*>(nMinMaxInfo);
    pInfo->ptMinTrackSize.x = nWidth;
    pInfo->ptMinTrackSize.y = nHeight;
}

void SetIcons(Window hWnd, unsigned nIconId)
{
    HINSTANCE hInstance = ::GetModuleHandleW(nullptr);
    const auto load = [&](int nMetricX, int nMetricY) {
        return ::LoadImageW(hInstance, MAKEINTRESOURCEW(nIconId), IMAGE_ICON, ::GetSystemMetrics(nMetricX),
                            ::GetSystemMetrics(nMetricY), LR_SHARED);
    };
    ::SendMessageW(Hwnd(hWnd), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(load(SM_CXICON, SM_CYICON)));
    ::SendMessageW(Hwnd(hWnd), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(load(SM_CXSMICON, SM_CYSMICON)));
}

bool AskYesNo(Window hOwner, const std::string& title, const std::string& question)
{
    return ::MessageBoxW(Hwnd(hOwner), WidenText(question).c_str(), WidenText(title).c_str(),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void SetSystemMenu(Window hWnd, const std::vector<MenuEntry>& entries)
{
    ::GetSystemMenu(Hwnd(hWnd), TRUE);
    HMENU hMenu = ::GetSystemMenu(Hwnd(hWnd), FALSE);
    if (!hMenu)
        return;
    // Entries of the system's that the list dropped go, and so do the separators, which
    // are put back where the list has them.
    for (int i = ::GetMenuItemCount(hMenu) - 1; i >= 0; --i) {
        const UINT nId = ::GetMenuItemID(hMenu, i);
        bool bKept = false;
        for (const MenuEntry& entry : entries)
            bKept = bKept || (!entry.bSeparator && entry.nId == nId);
        if (!bKept || IsSeparatorAt(hMenu, i))
            ::RemoveMenu(hMenu, static_cast<UINT>(i), MF_BYPOSITION);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        const UINT nPosition = static_cast<UINT>(i);
        if (entry.bSeparator)
            ::InsertMenuW(hMenu, nPosition, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        else if (MenuIndexOf(hMenu, entry.nId) < 0)
            ::InsertMenuW(hMenu, nPosition, MF_BYPOSITION | MF_STRING, entry.nId, WidenText(entry.text).c_str());
    }
    SetSystemMenuStates(hWnd, entries);
}

void SetSystemMenuStates(Window hWnd, const std::vector<MenuEntry>& entries)
{
    HMENU hMenu = ::GetSystemMenu(Hwnd(hWnd), FALSE);
    if (!hMenu)
        return;
    for (const MenuEntry& entry : entries) {
        if (!entry.bSeparator)
            ::EnableMenuItem(hMenu, entry.nId, MF_BYCOMMAND | (entry.bEnabled ? MF_ENABLED : MF_GRAYED));
    }
}
} // namespace Win32
