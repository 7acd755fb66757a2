#include "app/gateway_dlg.h"

#include "app/about_dlg.h"
#include "app/resource.h"
#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/typed_input.h"

const CCommandEntry CGatewayDlg::s_commandMap[] = {
    {IDC_UNMAP_PORT, BN_CLICKED, DialogHandler(&CGatewayDlg::OnUnmapPort)},
    {IDC_MAP_PORT, BN_CLICKED, DialogHandler(&CGatewayDlg::OnMapPort)},
    {IDC_GET_ALL_MAPPINGS, BN_CLICKED, DialogHandler(&CGatewayDlg::OnGetAllMappings)},
};

CGatewayDlg::CGatewayDlg(CWnd* pParent) : CDialog(IDD_GATEWAY_DIALOG, pParent), m_hIcon(AfxLoadIcon(IDR_MAINFRAME))
{
    SetCommandMap(s_commandMap);
}

BOOL CGatewayDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->InsertMenu(0, MF_BYPOSITION | MF_STRING, IDM_ABOUTBOX, strAboutMenu);
            pSysMenu->InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR);
            // Size, then Maximize: the window has a fixed size.
            pSysMenu->RemoveMenu(4, MF_BYPOSITION);
            pSysMenu->RemoveMenu(5, MF_BYPOSITION);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_controlPoint.SetLogWindow(GetDlgItem(IDC_LOG));
    // Mappings with a finite lease stay while the window is open; closing it leaves them.
    m_controlPoint.KeepMappingsAlive(true);

    SetWindowText(GetDlgItem(IDC_PORT), "8499");
    SendDlgItemMessage(IDC_PORT, EM_LIMITTEXT, 5);
    SetWindowText(GetDlgItem(IDC_DESCRIPTION), "Program Description Here");
    SendDlgItemMessage(IDC_DESCRIPTION, EM_LIMITTEXT, 259);

    FillAddressBox();
    // The longest IPv6 text, ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255.
    SendDlgItemMessage(IDC_ADDRESS, CB_LIMITTEXT, 45);

    CheckDlgButton(IDC_TCP, BST_CHECKED);
    return TRUE;
}

// The PC's IPv4 addresses, private ones first, then its global IPv6 addresses; the
// first one chosen. A machine whose addresses cannot be read leaves the box as it is.
void CGatewayDlg::FillAddressBox()
{
    const auto hostEntry = LocalHostEntry();
    const std::vector<LocalAddressV6> addressesV6 = ReadLocalAddressesV6();
    if (!hostEntry && addressesV6.empty())
        return;
    SendDlgItemMessage(IDC_ADDRESS, CB_RESETCONTENT);
    const CStringArray list = AddressBoxList(hostEntry.value_or(std::vector<std::uint32_t>()), addressesV6);
    for (int i = 0; i < list.GetSize(); ++i)
        SendDlgItemMessage(IDC_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].GetString()));
    if (!list.IsEmpty())
        SendDlgItemMessage(IDC_ADDRESS, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(list[0].GetString()));
}

void CGatewayDlg::OnSysCommand(UINT nId, LPARAM lParam)
{
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nId, lParam);
    }
}

void CGatewayDlg::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    request.strRenewalHint = LogText::kRenewHintWindow;
    request.strConflictHint = LogText::kAnyPortHintWindow;
    m_controlPoint.MapPort(request);
}

void CGatewayDlg::UnmapPort(unsigned nPort, bool bTcp)
{
    m_controlPoint.SetReach(RouterReach{ChosenAddress(), CString()});
    m_controlPoint.UnmapPort(nPort, bTcp);
}

void CGatewayDlg::ListMappings()
{
    m_controlPoint.SetReach(RouterReach{ChosenAddress(), CString()});
    m_controlPoint.ListMappings();
}

// Unmap and the listing ask from the address in the box too, when it is one; they do not
// refuse to run for a typing slip in a box they do not otherwise need.
CString CGatewayDlg::ChosenAddress() const
{
    CString strAddress;
    GetDlgItemText(IDC_ADDRESS, strAddress);
    return IsTypedAddress(strAddress) ? strAddress : CString();
}

void CGatewayDlg::OnMapPort()
{
    unsigned nPort = 0;
    const bool bPortValid = ReadPort(nPort);
    CString strDescription;
    CString strAddress;
    GetDlgItemText(IDC_DESCRIPTION, strDescription);
    // The combo box's edit field, whether the address was chosen from the list or typed.
    GetDlgItemText(IDC_ADDRESS, strAddress);
    if (strAddress.IsEmpty() && SendDlgItemMessage(IDC_ADDRESS, CB_GETCOUNT) <= 0) {
        // The box is empty because this PC had no address when the window opened; it may
        // have one now.
        FillAddressBox();
        GetDlgItemText(IDC_ADDRESS, strAddress);
        if (strAddress.IsEmpty()) {
            m_controlPoint.Log(LogText::kNoNetwork);
            return;
        }
    }
    const bool bAddressValid = IsTypedAddress(strAddress);
    if (!bPortValid || !bAddressValid) {
        RefuseInput(bPortValid, bAddressValid);
        return;
    }
    MapPort(strAddress, nPort, ReadTcp(), strDescription);
}

void CGatewayDlg::OnUnmapPort()
{
    unsigned nPort = 0;
    if (!ReadPort(nPort)) {
        RefuseInput(false, true);
        return;
    }
    UnmapPort(nPort, ReadTcp());
}

// A refusal adds its line below the log: what the last command said stays in view for
// the user correcting the input.
void CGatewayDlg::RefuseInput(bool bPortValid, bool bAddressValid)
{
    if (!bPortValid)
        m_controlPoint.Log(LogText::kPortNotValid);
    if (!bAddressValid)
        m_controlPoint.Log(LogText::kAddressNotValid);
}

void CGatewayDlg::OnGetAllMappings()
{
    ListMappings();
}

bool CGatewayDlg::ReadPort(unsigned& nPort) const
{
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    return ReadTypedPort(strPort, nPort);
}

bool CGatewayDlg::ReadTcp() const
{
    return IsDlgButtonChecked(IDC_TCP) == BST_CHECKED;
}
