#include "platform/win32/win32_window_factory.h"

#include "platform/win32/dialog_template_ex.h"
#include "platform/win32/list_view_api.h"
#include "platform/win32/win32_controls.h"

#include <stdexcept>

namespace {
constexpr UINT kInitMenuPopup = 0x0117; // WM_INITMENUPOPUP
constexpr UINT kGetMinMaxInfo = 0x0024; // WM_GETMINMAXINFO
constexpr UINT kNotify = 0x004E;        // WM_NOTIFY
} // namespace

CWin32DialogFrame::CWin32DialogFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, Win32::Window hOwner)
    : CDialogFrame(dialog), m_hOwner(hOwner)
{
    m_hDialog = Win32::CreateDialogWindow(BuildDialogTemplateEx(dialogTemplate), hOwner, this);
    if (!m_hDialog)
        throw std::runtime_error("dialog: the system could not create it from its template");
    m_children = Win32::ChildWindows(m_hDialog);
    m_minimumSize = Win32::OuterSize(m_hDialog);
}

CWin32DialogFrame::~CWin32DialogFrame()
{
    Win32::DestroyDialogWindow(m_hDialog);
}

Win32::Window CWin32DialogFrame::TakeNextControl()
{
    return m_nNextChild < m_children.size() ? m_children[m_nNextChild++] : nullptr;
}

CString CWin32DialogFrame::GetText() const
{
    return Win32::GetText(m_hDialog);
}

void CWin32DialogFrame::SetText(const CString& text)
{
    Win32::SetText(m_hDialog, text.str());
}

void CWin32DialogFrame::Show()
{
    Win32::SetSystemMenu(m_hDialog, MenuEntries());
    Win32::ShowDialog(m_hDialog);
}

int CWin32DialogFrame::RunModal()
{
    Win32::SetSystemMenu(m_hDialog, MenuEntries());
    Win32::RunModalLoop(m_hDialog, m_hOwner, m_bEnded);
    return m_nResult;
}

void CWin32DialogFrame::EndModal(int nResult)
{
    m_nResult = nResult;
    m_bEnded = true;
    Win32::WakeMessageLoop(m_hDialog);
}

void CWin32DialogFrame::SetFocusTo(CWindowControl* pControl)
{
    for (const auto& [hWnd, pKnown] : m_controls) {
        if (pKnown == pControl)
            Win32::FocusControl(m_hDialog, hWnd);
    }
}

CWindowControl* CWin32DialogFrame::FocusedControl() const
{
    for (const auto& [hWnd, pControl] : m_controls) {
        if (Win32::HasFocusWithin(hWnd))
            return pControl;
    }
    return nullptr;
}

bool CWin32DialogFrame::IsIconic() const
{
    return Win32::IsMinimized(m_hDialog);
}

CSize CWin32DialogFrame::GetClientSize() const
{
    const Win32::Place client = Win32::ClientArea(m_hDialog);
    return CSize{client.right - client.left, client.bottom - client.top};
}

void CWin32DialogFrame::DoSysCommand(UINT nCommand)
{
    // A command that came from the window menu is carried out by the system's own
    // dialog procedure once the dialog lets it through.
    if (nCommand == m_nSysCommandInFlight) {
        m_bLetSystemAct = true;
        return;
    }
    if (nCommand == SC_MINIMIZE)
        Win32::Minimize(m_hDialog);
    else if (nCommand == SC_RESTORE)
        Win32::Restore(m_hDialog);
    else if (nCommand == SC_MOVE)
        Win32::StartMove(m_hDialog);
    else if (nCommand == SC_MAXIMIZE)
        Win32::Maximize(m_hDialog);
}

void CWin32DialogFrame::AddControl(CWindowControl& control, Win32::Window hControl)
{
    m_controls.emplace_back(hControl, &control);
}

void CWin32DialogFrame::OnIconChanged()
{
    const HICON hIcon = GetIcon(true) ? GetIcon(true) : GetIcon(false);
    if (hIcon)
        Win32::SetIcons(m_hDialog, hIcon->nId);
}

std::intptr_t CWin32DialogFrame::OnDialogMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam,
                                                 bool& bHandled)
{
    switch (nMessage) {
    case WM_COMMAND:
    case WM_CLOSE:
        bHandled = true;
        m_dialog.WindowProc(nMessage, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND: {
        const UINT nOuterCommand = m_nSysCommandInFlight;
        const bool bOuterLet = m_bLetSystemAct;
        m_nSysCommandInFlight = static_cast<UINT>(wParam) & 0xFFF0;
        m_bLetSystemAct = false;
        m_dialog.WindowProc(WM_SYSCOMMAND, wParam, lParam);
        bHandled = !m_bLetSystemAct;
        m_nSysCommandInFlight = nOuterCommand;
        m_bLetSystemAct = bOuterLet;
        return 0;
    }
    case WM_SIZE:
        m_dialog.WindowProc(nMessage, wParam, lParam);
        return 0;
    case kNotify: {
        // A click on a list's column title sorts it, as the other front ends' lists do.
        Win32::Window hList = nullptr;
        int nColumn = 0;
        if (Win32::ListColumnClicked(lParam, hList, nColumn)) {
            for (const auto& [hWnd, pControl] : m_controls) {
                if (auto* pList = dynamic_cast<CWin32ListView*>(pControl); pList && hWnd == hList)
                    pList->ClickColumn(nColumn);
            }
        }
        return 0;
    }
    case kGetMinMaxInfo:
        Win32::SetMinimumTrackSize(lParam, m_minimumSize.right, m_minimumSize.bottom);
        bHandled = true;
        return 0;
    case kInitMenuPopup:
        if (HIWORD(static_cast<WPARAM>(lParam))) {
            m_dialog.UpdateSystemMenu();
            Win32::SetSystemMenuStates(m_hDialog, MenuEntries());
        }
        return 0;
    default:
        return 0;
    }
}

std::vector<Win32::MenuEntry> CWin32DialogFrame::MenuEntries() const
{
    std::vector<Win32::MenuEntry> entries;
    if (const CMenu* pMenu = m_dialog.GetSystemMenu(FALSE)) {
        for (const CMenuItem& item : pMenu->Items())
            entries.push_back(Win32::MenuEntry{item.nId, item.text.str(), item.bSeparator, item.bEnabled});
    }
    return entries;
}

CBaseUnits CWin32WindowFactory::BaseUnits(const CDialogTemplate& dialogTemplate)
{
    const Win32::BaseUnits units = Win32::DialogBaseUnits(BuildDialogTemplateEx(dialogTemplate, false));
    return CBaseUnits{units.cx, units.cy};
}

std::unique_ptr<CDialogFrame> CWin32WindowFactory::CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate,
                                                               CSize, HWND hOwner)
{
    // The system sizes the dialog from its template, in the same units.
    auto* pOwnerFrame = dynamic_cast<CWin32DialogFrame*>(AfxControlFromHandle(hOwner));
    return std::make_unique<CWin32DialogFrame>(dialog, dialogTemplate, pOwnerFrame ? pOwnerFrame->Window() : nullptr);
}

bool CWin32WindowFactory::AskYesNo(CDialogFrame& owner, const CString& question)
{
    return Win32::AskYesNo(static_cast<CWin32DialogFrame&>(owner).Window(), owner.GetText().str(), question.str());
}

std::unique_ptr<CWindowControl> CWin32WindowFactory::CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                                   const CRect&)
{
    auto& win32Frame = static_cast<CWin32DialogFrame&>(frame);
    // The system already made the control, in template order, at the same dialog units.
    Win32::Window hControl = win32Frame.TakeNextControl();
    const bool bReadOnlyPane = item.kind == ControlKind::Edit && (item.dwStyle & ES_MULTILINE) && (item.dwStyle & ES_READONLY);
    std::unique_ptr<CWin32Control> pControl = item.kind == ControlKind::ListView
                                                  ? std::make_unique<CWin32ListView>(hControl)
                                                  : std::make_unique<CWin32Control>(hControl, bReadOnlyPane);
    win32Frame.AddControl(*pControl, hControl);
    return pControl;
}
