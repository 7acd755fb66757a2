// CDialog: a dialog built from a template into controls by the current window
// factory (in-memory by default, Qt in the program), with its window menu,
// command dispatch and modal run.
#pragma once

#include "platform/menu.h"
#include "platform/resources.h"
#include "platform/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

using INT_PTR = std::intptr_t;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT BN_CLICKED = 0;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

constexpr WPARAM MAKEWPARAM(unsigned nLow, unsigned nHigh)
{
    return (nLow & 0xFFFFu) | ((nHigh & 0xFFFFu) << 16);
}
constexpr unsigned LOWORD(WPARAM wParam) { return static_cast<unsigned>(wParam & 0xFFFFu); }
constexpr unsigned HIWORD(WPARAM wParam) { return static_cast<unsigned>((wParam >> 16) & 0xFFFFu); }

// A dialog font's average character width and height in pixels.
struct CBaseUnits {
    int cxChar;
    int cyChar;
};

// Dialog units to pixels: four units to the average character width, eight to its height.
CRect MapDialogRect(const CRect& dialogUnits, CBaseUnits units);

class CWnd {
public:
    virtual ~CWnd() = default;
    HWND m_hWnd = nullptr;
};

class CDialog;

// The top-level window a dialog shows in, as a front end makes it. It keeps the
// window's icons and passes every other message on to its dialog.
class CDialogFrame : public CWindowControl {
public:
    explicit CDialogFrame(CDialog& dialog) : m_dialog(dialog) {}

    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override;

    virtual void Show() = 0;
    // Shows the window and returns once EndModal has been called, with its result.
    virtual int RunModal() = 0;
    virtual void EndModal(int nResult) = 0;
    virtual void SetFocusTo(CWindowControl* pControl) = 0;
    virtual CWindowControl* FocusedControl() const = 0;
    virtual bool IsIconic() const = 0;
    // The client area's size in pixels, as it stands.
    virtual CSize GetClientSize() const = 0;
    // SC_MINIMIZE, SC_RESTORE or SC_MOVE, and for a window with a sizing border SC_SIZE
    // and SC_MAXIMIZE, once the dialog has let them through.
    virtual void DoSysCommand(UINT nCommand) = 0;

    HICON GetIcon(bool bBig) const { return bBig ? m_hIconBig : m_hIconSmall; }

protected:
    virtual void OnIconChanged() {}

    CDialog& m_dialog;

private:
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
};

// Turns templates into windows and controls. The in-memory factory is current
// unless a front end installs its own.
class CWindowFactory {
public:
    virtual ~CWindowFactory() = default;

    virtual CBaseUnits BaseUnits(const CDialogTemplate& dialogTemplate) = 0;
    // hOwner is the frame of the window this dialog is shown over, or null.
    virtual std::unique_ptr<CDialogFrame> CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate,
                                                      CSize clientSize, HWND hOwner) = 0;
    // Controls come in template order, which is also their tab order.
    virtual std::unique_ptr<CWindowControl> CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                          const CRect& rect) = 0;
    // A question over the frame's window, under its title, with Yes and No (the default);
    // true for Yes. It returns once it is answered.
    virtual bool AskYesNo(CDialogFrame& owner, const CString& question) = 0;

    static CWindowFactory& Current();
    static void SetCurrent(CWindowFactory* pFactory);
};

// Controls with no display. A modal run hands the dialog to m_onModal, which stands
// in for the user; when it returns without ending the dialog, the dialog is cancelled.
class CMemoryWindowFactory : public CWindowFactory {
public:
    CBaseUnits BaseUnits(const CDialogTemplate& dialogTemplate) override;
    std::unique_ptr<CDialogFrame> CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate,
                                              CSize clientSize, HWND hOwner) override;
    std::unique_ptr<CWindowControl> CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                  const CRect& rect) override;
    // m_onQuestion stands in for the user; without it the answer is No.
    bool AskYesNo(CDialogFrame& owner, const CString& question) override;

    std::function<void(CDialog&)> m_onModal;
    std::function<bool(const CString& question)> m_onQuestion;
    CBaseUnits m_baseUnits{6, 13};
};

// A message-map entry: a notification from a control goes to a handler.
struct CCommandEntry {
    int nId;
    UINT nCode;
    void (CDialog::*pfnHandler)();
};

template <class TDialog>
constexpr void (CDialog::*DialogHandler(void (TDialog::*pfnHandler)()))()
{
    return static_cast<void (CDialog::*)()>(pfnHandler);
}

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIdTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // -1 when the template cannot be found.
    INT_PTR DoModal();
    // Builds and shows the window without a modal loop, as a modeless dialog.
    BOOL Create();
    void DestroyWindow();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(UINT nId, LPARAM lParam);
    // The client area took a new size (WM_SIZE), in pixels.
    virtual void OnSize(UINT nType, int cx, int cy);

    HWND GetDlgItem(int nId) const;
    void CheckDlgButton(int nId, UINT nCheck);
    UINT IsDlgButtonChecked(int nId) const;
    int GetDlgItemText(int nId, CString& rString) const;
    LRESULT SendDlgItemMessage(int nId, UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Null when the dialog has no window menu; with bRevert the standard menu comes back.
    CMenu* GetSystemMenu(BOOL bRevert);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;

    // Where the platform dispatches the messages the frame passes on.
    LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);
    // Greys the window-menu entries that cannot act now; the frame calls it before showing the menu.
    void UpdateSystemMenu();

    UINT GetTemplateId() const { return m_nIdTemplate; }
    // The control's place in pixels, as the template put it.
    CRect GetItemRect(int nId) const;
    HWND GetFocusedItem() const;
    // Every control, in template order.
    std::vector<HWND> GetItemHandles() const;
    CDialogFrame* GetFrame() const { return m_pFrame; }
    // A Yes-or-No question over this dialog (AskYesNo of the window factory); No without a window.
    bool AskYesNo(const CString& question) const;

protected:
    void SetCommandMap(std::span<const CCommandEntry> entries) { m_commandMap = entries; }
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

private:
    struct CItem {
        int nId;
        HWND hWnd;
        CRect rect;
        DWORD dwStyle;
    };

    BOOL CreateFromTemplate();
    void ResetSystemMenu();
    void SetInitialFocus();
    const CItem* FindItem(int nId) const;

    UINT m_nIdTemplate;
    CWnd* m_pParentWnd;
    DWORD m_dwStyle = 0;
    std::vector<CItem> m_items;
    CDialogFrame* m_pFrame = nullptr;
    CMenu m_systemMenu;
    bool m_bHasSystemMenu = false;
    std::span<const CCommandEntry> m_commandMap;
    int m_nModalResult = -1;
    bool m_bEnded = false;
};
