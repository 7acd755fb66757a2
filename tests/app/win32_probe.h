// What the Win32 dialog tests ask the system directly, behind plain types: the test
// files include our own Windows-style names, which <windows.h> would clash with.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Win32Probe {
using Window = void*;

struct Rect {
    int left, top, right, bottom;
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::wstring ClassName(Window hWnd);
std::wstring Text(Window hWnd);
int ControlId(Window hWnd);
std::uint32_t Style(Window hWnd);
// The window's place in its parent's client area.
Rect PlaceInParent(Window hWnd);
Rect ClientRect(Window hWnd);
bool IsVisible(Window hWnd);
bool IsEnabled(Window hWnd);
Window Parent(Window hWnd);
Window Owner(Window hWnd);
Window Focus();
bool HasIcon(Window hWnd, bool bBig);
// The control Tab moves to from hControl, as the dialog manager sees it.
Window NextTabStop(Window hDialog, Window hControl);
std::intptr_t Send(Window hWnd, unsigned nMessage, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
void Post(Window hWnd, unsigned nMessage, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// A key's press and release, posted to the window as the keyboard would send them.
void PostKey(Window hWnd, unsigned nVirtualKey);
void Click(Window hButton);
// Each character as the keyboard's WM_CHAR, as typing it would.
void Type(Window hWnd, const std::wstring& text);
std::wstring ComboItem(Window hComboBox, int nIndex);
struct MenuEntry {
    unsigned nId;
    std::wstring text;
    bool bSeparator;
};
// The window's system menu as the system holds it.
std::vector<MenuEntry> SystemMenu(Window hWnd);
// This thread's visible top-level window with the caption, or null.
Window FindWindowByCaption(const std::wstring& caption);
std::vector<Window> Children(Window hWnd);
// Makes the window's outer size larger by the given pixels (smaller, for negative ones).
void GrowBy(Window hWnd, int nWider, int nTaller);
// A list view's column titles, and the texts of its rows in the order shown.
std::vector<std::wstring> ListColumns(Window hList);
std::vector<std::vector<std::wstring>> ListRows(Window hList);
// What a click on a list view's column title tells the list's dialog.
void ClickListColumn(Window hList, int nColumn);
// A multi-line edit's lines: how many it holds, the first in view and how many fit.
struct EditLines {
    int nCount;
    int nFirstVisible;
    int nVisible;
};
EditLines Lines(Window hEdit);
// The last line of a multi-line edit that ends in a line break: the one before the empty
// last line.
std::wstring LastLine(Window hEdit);
// The processor time this process has used, user and system.
double ProcessCpuSeconds();
// Where the edit's selection starts and ends, in characters.
std::pair<int, int> Selection(Window hEdit);

constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyEscape = 0x1B;
} // namespace Win32Probe
