// A main dialog on in-memory controls that records what each button press passes
// on, with the program's resources and fixed addresses for the address box.
#pragma once

#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/network_interfaces.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct CommandCall {
    CString strCommand;
    CString strAddress;
    unsigned nPort = 0;
    bool bTcp = false;
    CString strDescription;

    friend bool operator==(const CommandCall&, const CommandCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const CommandCall& call)
{
    return out << call.strCommand.GetString() << "(" << call.strAddress.GetString() << ", " << call.nPort << ", "
               << call.bTcp << ", " << call.strDescription.GetString() << ")";
}

class CRecordingGatewayDlg : public CGatewayDlg {
public:
    std::vector<CommandCall> m_calls;

    const CControlPoint& ControlPoint() const { return m_controlPoint; }
    HICON Icon() const { return m_hIcon; }
    // The control point itself, past the recording.
    void MapPortForReal(const CString& address, unsigned nPort, bool bTcp, const CString& description)
    {
        CGatewayDlg::MapPort(address, nPort, bTcp, description);
    }

protected:
    void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description) override
    {
        m_calls.push_back({"MapPort", address, nPort, bTcp, description});
    }
    void UnmapPort(unsigned nPort, bool bTcp) override { m_calls.push_back({"UnmapPort", "", nPort, bTcp, ""}); }
    void ListMappings() override { m_calls.push_back({"ListMappings", "", 0, false, ""}); }
};

inline std::uint32_t Address(const char* pszDotted)
{
    return ::inet_addr(pszDotted);
}

// A combo box's entries, read through its messages as on any front end's controls.
inline std::vector<CString> ComboItems(HWND hComboBox)
{
    std::vector<CString> items;
    const LRESULT nCount = SendMessage(hComboBox, CB_GETCOUNT);
    for (WPARAM i = 0; i < static_cast<WPARAM>(nCount); ++i) {
        const auto nLength = static_cast<std::size_t>(SendMessage(hComboBox, CB_GETLBTEXTLEN, i));
        std::string text(nLength + 1, '\0');
        SendMessage(hComboBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        items.emplace_back(text.c_str(), nLength);
    }
    return items;
}

// A stable and a temporary global address, and the link-local one every interface has.
inline std::vector<LocalAddressV6> SampleAddressesV6()
{
    return {{"fe80::1", 2, "eth0", false, false},
            {"2001:db8:85a3:0:1c2b:3d4e:5f60:7182", 2, "eth0", true, true},
            {"2001:db8:85a3::8a2e:370:7334", 2, "eth0", false, true}};
}

class GatewayDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        AfxSetResourceHandle(&AppResources());
        CWindowFactory::SetCurrent(&m_factory);
        SocketTesting::SetHostEntry(std::vector<std::uint32_t>{Address("203.0.113.5"), Address("192.168.0.7")});
        NetworkTesting::SetLocalAddressesV6(SampleAddressesV6());
        // Built after the resources are in place, as the icon is loaded on construction.
        m_pDlg = std::make_unique<CRecordingGatewayDlg>();
        ASSERT_TRUE(m_pDlg->Create());
    }
    void TearDown() override
    {
        m_pDlg.reset();
        SocketTesting::SetHostEntry(std::nullopt);
        NetworkTesting::SetLocalAddressesV6(std::nullopt);
        SocketTesting::FailStartup(false);
        SocketTesting::FailHostName(false);
        CWindowFactory::SetCurrent(nullptr);
        AfxSetResourceHandle(nullptr);
    }

public:
    CRecordingGatewayDlg& Dlg() { return *m_pDlg; }
    CMemoryControl& Control(int nId) { return *static_cast<CMemoryControl*>(AfxControlFromHandle(Dlg().GetDlgItem(nId))); }
    void Press(int nId) { SendMessage(Dlg().m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(nId), BN_CLICKED)); }
    void Type(int nId, const char* pszText)
    {
        Control(nId).SetText("");
        Control(nId).TypeText(pszText);
    }
    void ChooseUdp()
    {
        Dlg().CheckDlgButton(IDC_TCP, BST_UNCHECKED);
        Dlg().CheckDlgButton(IDC_UDP, BST_CHECKED);
    }
    void EmptyAddressBox() { Dlg().SendDlgItemMessage(IDC_ADDRESS, CB_RESETCONTENT); }
    void ChooseAddress(int nIndex) { Dlg().SendDlgItemMessage(IDC_ADDRESS, CB_SETCURSEL, static_cast<WPARAM>(nIndex)); }

protected:
    CMemoryWindowFactory m_factory;
    std::unique_ptr<CRecordingGatewayDlg> m_pDlg;
};
