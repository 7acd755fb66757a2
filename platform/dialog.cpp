#include "platform/dialog.h"

#include "platform/list_view.h"
#include "platform/win_app.h"

#include <algorithm>

namespace {
CWindowFactory* g_pFactory = nullptr;

// The frame of a dialog with no display: caption, focus and minimised state.
class CMemoryDialogFrame : public CDialogFrame {
public:
    CMemoryDialogFrame(CDialog& dialog, CMemoryWindowFactory& factory, const char* pszCaption, CSize clientSize)
        : CDialogFrame(dialog), m_factory(factory), m_strCaption(pszCaption), m_clientSize(clientSize)
    {
    }

    CString GetText() const override { return m_strCaption; }
    void SetText(const CString& text) override { m_strCaption = text; }

    void Show() override {}
    int RunModal() override
    {
        m_bRunning = true;
        if (m_factory.m_onModal)
            m_factory.m_onModal(m_dialog);
        if (m_bRunning)
            m_dialog.EndDialog(IDCANCEL);
        return m_nResult;
    }
    void EndModal(int nResult) override
    {
        m_bRunning = false;
        m_nResult = nResult;
    }
    void SetFocusTo(CWindowControl* pControl) override { m_pFocus = pControl; }
    CWindowControl* FocusedControl() const override { return m_pFocus; }
    bool IsIconic() const override { return m_bIconic; }
    CSize GetClientSize() const override { return m_clientSize; }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override
    {
        // A test resizes the window as a user would.
        if (nMessage == WM_SIZE)
            m_clientSize = CSize{static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF)};
        return CDialogFrame::OnMessage(nMessage, wParam, lParam);
    }
    void DoSysCommand(UINT nCommand) override
    {
        if (nCommand == SC_MINIMIZE)
            m_bIconic = true;
        else if (nCommand == SC_RESTORE)
            m_bIconic = false;
    }

private:
    CMemoryWindowFactory& m_factory;
    CString m_strCaption;
    CSize m_clientSize;
    CWindowControl* m_pFocus = nullptr;
    bool m_bIconic = false;
    bool m_bRunning = false;
    int m_nResult = IDCANCEL;
};
} // namespace

CRect MapDialogRect(const CRect& dialogUnits, CBaseUnits units)
{
    return CRect{dialogUnits.left * units.cxChar / 4, dialogUnits.top * units.cyChar / 8,
                 dialogUnits.right * units.cxChar / 4, dialogUnits.bottom * units.cyChar / 8};
}

LRESULT CDialogFrame::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_SETICON: {
        HICON& hSlot = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
        HICON hPrevious = hSlot;
        hSlot = reinterpret_cast<HICON>(lParam);
        OnIconChanged();
        return reinterpret_cast<LRESULT>(hPrevious);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(GetIcon(wParam == ICON_BIG));
    default:
        return m_dialog.WindowProc(nMessage, wParam, lParam);
    }
}

CWindowFactory& CWindowFactory::Current()
{
    if (!g_pFactory) {
        static CMemoryWindowFactory memoryFactory;
        g_pFactory = &memoryFactory;
    }
    return *g_pFactory;
}

void CWindowFactory::SetCurrent(CWindowFactory* pFactory)
{
    g_pFactory = pFactory;
}

CBaseUnits CMemoryWindowFactory::BaseUnits(const CDialogTemplate&)
{
    return m_baseUnits;
}

std::unique_ptr<CDialogFrame> CMemoryWindowFactory::CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate,
                                                                CSize clientSize, HWND)
{
    return std::make_unique<CMemoryDialogFrame>(dialog, *this, dialogTemplate.pszCaption, clientSize);
}

bool CMemoryWindowFactory::AskYesNo(CDialogFrame&, const CString& question)
{
    return m_onQuestion && m_onQuestion(question);
}

bool CDialog::AskYesNo(const CString& question) const
{
    return m_pFrame && CWindowFactory::Current().AskYesNo(*m_pFrame, question);
}

std::unique_ptr<CWindowControl> CMemoryWindowFactory::CreateControl(CDialogFrame&, const CDialogItem& item,
                                                                    const CRect& rect)
{
    if (item.kind == ControlKind::ListView) {
        auto pList = std::make_unique<CMemoryListView>();
        pList->SetPlace(rect);
        return pList;
    }
    auto pControl = std::make_unique<CMemoryControl>((item.dwStyle & ES_NUMBER) != 0 && item.kind == ControlKind::Edit);
    pControl->SetText(item.pszText ? item.pszText : "");
    pControl->SetPlace(rect);
    return pControl;
}

CDialog::CDialog(UINT nIdTemplate, CWnd* pParentWnd) : m_nIdTemplate(nIdTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    DestroyWindow();
}

INT_PTR CDialog::DoModal()
{
    if (!CreateFromTemplate())
        return -1;
    if (OnInitDialog())
        SetInitialFocus();
    // OnInitDialog may already have ended the dialog; then it is never shown.
    if (!m_bEnded)
        m_pFrame->RunModal();
    const int nResult = m_nModalResult;
    DestroyWindow();
    return nResult;
}

BOOL CDialog::Create()
{
    if (!CreateFromTemplate())
        return FALSE;
    if (OnInitDialog())
        SetInitialFocus();
    m_pFrame->Show();
    return TRUE;
}

void CDialog::DestroyWindow()
{
    // Controls first: their widgets belong to the frame, which goes last.
    for (const CItem& item : m_items)
        ::DestroyWindow(item.hWnd);
    m_items.clear();
    if (m_hWnd) {
        ::DestroyWindow(m_hWnd);
        // A main window that is gone must not stay the owner of dialogs shown later.
        if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this)
            pApp->m_pMainWnd = nullptr;
    }
    m_hWnd = nullptr;
    m_pFrame = nullptr;
    m_bHasSystemMenu = false;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_pFrame)
        m_pFrame->EndModal(nResult);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(UINT nId, LPARAM)
{
    const UINT nCommand = nId & 0xFFF0;
    switch (nCommand) {
    case SC_CLOSE:
        WindowProc(WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
    case SC_RESTORE:
    case SC_MOVE:
        if (m_pFrame)
            m_pFrame->DoSysCommand(nCommand);
        break;
    case SC_SIZE:
    case SC_MAXIMIZE:
        // Without a sizing border the frame has a fixed size, and these have nothing to do.
        if (m_pFrame && (m_dwStyle & WS_THICKFRAME))
            m_pFrame->DoSysCommand(nCommand);
        break;
    default:
        break;
    }
}

void CDialog::OnSize(UINT, int, int) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    const int nId = static_cast<int>(static_cast<short>(LOWORD(wParam)));
    const UINT nCode = HIWORD(wParam);
    for (const CCommandEntry& entry : m_commandMap) {
        if (entry.nId == nId && entry.nCode == nCode) {
            (this->*entry.pfnHandler)();
            return TRUE;
        }
    }
    if (nCode != BN_CLICKED)
        return FALSE;
    if (nId == IDOK) {
        OnOK();
        return TRUE;
    }
    if (nId == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_COMMAND:
        return OnCommand(wParam, lParam);
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_CLOSE:
        // A dialog treats Close as Cancel.
        return OnCommand(MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    default:
        return 0;
    }
}

HWND CDialog::GetDlgItem(int nId) const
{
    const CItem* pItem = FindItem(nId);
    return pItem ? pItem->hWnd : nullptr;
}

void CDialog::CheckDlgButton(int nId, UINT nCheck)
{
    SendDlgItemMessage(nId, BM_SETCHECK, nCheck);
}

UINT CDialog::IsDlgButtonChecked(int nId) const
{
    return static_cast<UINT>(SendDlgItemMessage(nId, BM_GETCHECK));
}

int CDialog::GetDlgItemText(int nId, CString& rString) const
{
    rString = GetWindowText(GetDlgItem(nId));
    return rString.GetLength();
}

LRESULT CDialog::SendDlgItemMessage(int nId, UINT nMessage, WPARAM wParam, LPARAM lParam) const
{
    return SendMessage(GetDlgItem(nId), nMessage, wParam, lParam);
}

CMenu* CDialog::GetSystemMenu(BOOL bRevert)
{
    if (!m_bHasSystemMenu)
        return nullptr;
    if (bRevert) {
        ResetSystemMenu();
        return nullptr;
    }
    return &m_systemMenu;
}

HICON CDialog::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CDialog::IsIconic() const
{
    return m_pFrame && m_pFrame->IsIconic() ? TRUE : FALSE;
}

void CDialog::UpdateSystemMenu()
{
    if (!m_bHasSystemMenu)
        return;
    const bool bIconic = IsIconic();
    const auto state = [](bool bEnabled) { return MF_BYCOMMAND | (bEnabled ? MF_ENABLED : MF_GRAYED); };
    m_systemMenu.EnableMenuItem(SC_RESTORE, state(bIconic));
    m_systemMenu.EnableMenuItem(SC_SIZE, state(!bIconic && (m_dwStyle & WS_THICKFRAME)));
    m_systemMenu.EnableMenuItem(SC_MINIMIZE, state(!bIconic && (m_dwStyle & WS_MINIMIZEBOX)));
    m_systemMenu.EnableMenuItem(SC_MAXIMIZE, state(!bIconic && (m_dwStyle & WS_MAXIMIZEBOX)));
}

CRect CDialog::GetItemRect(int nId) const
{
    const CItem* pItem = FindItem(nId);
    return pItem ? pItem->rect : CRect{};
}

HWND CDialog::GetFocusedItem() const
{
    if (!m_pFrame)
        return nullptr;
    const CWindowControl* pFocus = m_pFrame->FocusedControl();
    for (const CItem& item : m_items) {
        if (pFocus && AfxControlFromHandle(item.hWnd) == pFocus)
            return item.hWnd;
    }
    return nullptr;
}

std::vector<HWND> CDialog::GetItemHandles() const
{
    std::vector<HWND> handles;
    for (const CItem& item : m_items)
        handles.push_back(item.hWnd);
    return handles;
}

BOOL CDialog::CreateFromTemplate()
{
    const CDialogTemplate* pTemplate = AfxFindDialogTemplate(m_nIdTemplate);
    if (!pTemplate)
        return FALSE;
    DestroyWindow();
    m_bEnded = false;
    m_nModalResult = -1;
    m_dwStyle = pTemplate->dwStyle;

    CWindowFactory& factory = CWindowFactory::Current();
    const CBaseUnits units = factory.BaseUnits(*pTemplate);
    const CRect client = MapDialogRect(CRect{0, 0, pTemplate->cx, pTemplate->cy}, units);
    // A dialog without a parent is shown over the application's main window, unless it is that window.
    CWnd* pOwner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    const HWND hOwner = pOwner && pOwner != this ? pOwner->m_hWnd : nullptr;

    auto pFrame = factory.CreateFrame(*this, *pTemplate, CSize{client.Width(), client.Height()}, hOwner);
    m_pFrame = pFrame.get();
    m_hWnd = AfxRegisterWindow(std::move(pFrame));
    for (const CDialogItem& item : pTemplate->items) {
        const CRect rect = MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy}, units);
        m_items.push_back(CItem{item.nId, AfxRegisterWindow(factory.CreateControl(*m_pFrame, item, rect)), rect,
                                item.dwStyle});
    }
    m_bHasSystemMenu = (pTemplate->dwStyle & WS_SYSMENU) != 0;
    ResetSystemMenu();
    return TRUE;
}

void CDialog::ResetSystemMenu()
{
    m_systemMenu = CMenu();
    // The menu Windows gives a window: the full one with a minimize or maximize box, else Move and Close.
    if (m_dwStyle & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        m_systemMenu.AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
        m_systemMenu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
        m_systemMenu.AppendMenu(MF_STRING, SC_SIZE, "&Size");
        m_systemMenu.AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
        m_systemMenu.AppendMenu(MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        m_systemMenu.AppendMenu(MF_SEPARATOR);
    } else {
        m_systemMenu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
    }
    m_systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    UpdateSystemMenu();
}

void CDialog::SetInitialFocus()
{
    for (const CItem& item : m_items) {
        if ((item.dwStyle & WS_TABSTOP) && (item.dwStyle & WS_VISIBLE) && !(item.dwStyle & WS_DISABLED)) {
            m_pFrame->SetFocusTo(AfxControlFromHandle(item.hWnd));
            return;
        }
    }
}

const CDialog::CItem* CDialog::FindItem(int nId) const
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [nId](const CItem& item) { return item.nId == nId; });
    return it == m_items.end() ? nullptr : &*it;
}
