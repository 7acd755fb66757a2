// The window calls the Win32 dialog frame makes, behind plain types: <windows.h>
// and our own Windows-style names (SendMessage, HWND, WM_...) cannot meet in one
// file. Text crosses as our byte strings and becomes UTF-16 inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Win32 {
using Window = void*;

class CDialogHost {
public:
    // Leaving bHandled false lets the system's own dialog procedure act on the message.
    virtual std::intptr_t OnDialogMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam,
                                          bool& bHandled) = 0;

protected:
    ~CDialogHost() = default;
};

// Once per process: the common controls of the manifest's version, the dialog classes.
void InitializeControls();
std::string ModuleBaseName();

// A modeless, hidden dialog from DLGTEMPLATEEX bytes, its messages going to pHost.
Window CreateDialogWindow(const std::vector<std::uint8_t>& dialogTemplate, Window hOwner, CDialogHost* pHost);
void DestroyDialogWindow(Window hDialog);
struct BaseUnits {
    int cx;
    int cy;
};
// The template font's average character width and height as the system measures them.
BaseUnits DialogBaseUnits(const std::vector<std::uint8_t>& dialogTemplate);
// The dialog's controls in template order.
std::vector<Window> ChildWindows(Window hDialog);

// Shows the dialog and runs its modal message loop until bEnded is set, with the owner
// disabled meanwhile.
void RunModalLoop(Window hDialog, Window hOwner, const bool& bEnded);
void ShowDialog(Window hDialog);
void WakeMessageLoop(Window hDialog);

std::intptr_t Send(Window hWnd, unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam);
// Sends a message whose lParam is a string, such as CB_ADDSTRING.
std::intptr_t SendText(Window hWnd, unsigned nMessage, std::uintptr_t wParam, const std::string& text);
std::string GetText(Window hWnd);
void SetText(Window hWnd, const std::string& text);
// Adds to the end of a multi-line edit's text without laying out what it already shows,
// keeping the user's selection; the pane follows the newest line when its last line was
// in view, and otherwise stays where the user scrolled to.
void AppendToPane(Window hEdit, const std::string& tail);
// A multi-line edit takes text beyond the 32767 characters it takes by default.
void LiftTextLimit(Window hEdit);
// A combo box's list entry; false when there is no such entry.
bool GetComboItem(Window hComboBox, std::uintptr_t nIndex, std::string& rText);

void FocusControl(Window hDialog, Window hControl);
// Whether the keyboard focus is on hWnd or on a window inside it (a combo box's edit field).
bool HasFocusWithin(Window hWnd);
bool IsMinimized(Window hWnd);
void Minimize(Window hWnd);
void Restore(Window hWnd);
void StartMove(Window hWnd);
void SetIcons(Window hWnd, unsigned nIconId);
void Maximize(Window hWnd);
struct Place {
    int left, top, right, bottom;
};
// A child's place in its parent's client area.
Place ControlPlace(Window hWnd);
void PlaceControl(Window hWnd, const Place& place);
// The client area's width and height.
Place ClientArea(Window hWnd);
// The window's outer width and height, and a WM_GETMINMAXINFO's answer that keeps it
// from shrinking below them.
Place OuterSize(Window hWnd);
void SetMinimumTrackSize(std::intptr_t nMinMaxInfo, int nWidth, int nHeight);
// A message box with Yes and No (the default) over hOwner; true for Yes.
bool AskYesNo(Window hOwner, const std::string& title, const std::string& question);

struct MenuEntry {
    unsigned nId;
    std::string text;
    bool bSeparator;
    bool bEnabled;
};
// Makes the window's real system menu hold these entries, keeping the system's own
// entries (and their images) where the list keeps them.
void SetSystemMenu(Window hWnd, const std::vector<MenuEntry>& entries);
void SetSystemMenuStates(Window hWnd, const std::vector<MenuEntry>& entries);
} // namespace Win32
