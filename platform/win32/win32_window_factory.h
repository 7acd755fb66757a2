// The Win32 front end of dialogs: each dialog frame is a real dialog made from the
// template's DLGTEMPLATEEX bytes, its controls are the system's own, and its window
// menu is the real system menu kept in step with the dialog's CMenu.
#pragma once

#include "platform/dialog.h"
#include "platform/win32/window_api.h"

#include <memory>
#include <vector>

class CWin32DialogFrame : public CDialogFrame, private Win32::CDialogHost {
public:
    CWin32DialogFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, Win32::Window hOwner);
    ~CWin32DialogFrame() override;
    CWin32DialogFrame(const CWin32DialogFrame&) = delete;
    CWin32DialogFrame& operator=(const CWin32DialogFrame&) = delete;

    Win32::Window Window() const { return m_hDialog; }
    // The next control in template order, for the factory to wrap.
    Win32::Window TakeNextControl();

    CString GetText() const override;
    void SetText(const CString& text) override;

    void Show() override;
    int RunModal() override;
    void EndModal(int nResult) override;
    void SetFocusTo(CWindowControl* pControl) override;
    CWindowControl* FocusedControl() const override;
    bool IsIconic() const override;
    CSize GetClientSize() const override;
    void DoSysCommand(UINT nCommand) override;

    void AddControl(CWindowControl& control, Win32::Window hControl);

protected:
    void OnIconChanged() override;

private:
    std::intptr_t OnDialogMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam,
                                  bool& bHandled) override;
    std::vector<Win32::MenuEntry> MenuEntries() const;

    Win32::Window m_hDialog = nullptr;
    Win32::Window m_hOwner = nullptr;
    // The window's size as the template made it: a sizing border lets it grow, not shrink.
    Win32::Place m_minimumSize{};
    std::vector<Win32::Window> m_children;
    std::size_t m_nNextChild = 0;
    std::vector<std::pair<Win32::Window, CWindowControl*>> m_controls;
    bool m_bEnded = false;
    int m_nResult = IDCANCEL;
    // The window-menu command being handled, and whether the dialog left it to the system.
    UINT m_nSysCommandInFlight = 0;
    bool m_bLetSystemAct = false;
};

class CWin32WindowFactory : public CWindowFactory {
public:
    CBaseUnits BaseUnits(const CDialogTemplate& dialogTemplate) override;
    std::unique_ptr<CDialogFrame> CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, CSize clientSize,
                                              HWND hOwner) override;
    std::unique_ptr<CWindowControl> CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                  const CRect& rect) override;
    bool AskYesNo(CDialogFrame& owner, const CString& question) override;
};
