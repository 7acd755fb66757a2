// CGatewayDlg: the main window. It sets up its controls and the window menu, and
// turns each of its three buttons into one call on its control point, once what the
// user typed has been checked.
// Window managers draw a minimised window from its window icon, so the dialog
// paints nothing of its own while minimised.
#pragma once

#include "control/control_point.h"
#include "platform/dialog.h"

class CGatewayDlg : public CDialog {
public:
    explicit CGatewayDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nId, LPARAM lParam) override;

protected:
    // Each press reaches the control point through one of these; tests override
    // them to see exactly what a press passes on.
    virtual void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    virtual void UnmapPort(unsigned nPort, bool bTcp);
    virtual void ListMappings();

    HICON m_hIcon;
    CControlPoint m_controlPoint;

private:
    void OnMapPort();
    void OnUnmapPort();
    void OnGetAllMappings();
    void FillAddressBox();
    bool ReadPort(unsigned& nPort) const;
    void RefuseInput(bool bPortValid, bool bAddressValid);
    bool ReadTcp() const;
    CString ChosenAddress() const;

    static const CCommandEntry s_commandMap[];
};
