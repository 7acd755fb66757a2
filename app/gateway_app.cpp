#include "app/gateway_app.h"

#include "app/gateway_dlg.h"
#include "app/resources.h"

CGatewayApp theApp;

CGatewayApp::CGatewayApp()
{
    AfxSetResourceHandle(&AppResources());
}

BOOL CGatewayApp::InitInstance()
{
    CWinApp::InitInstance();

    CGatewayDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // FALSE: the dialog's modal loop was the program's whole life.
    return FALSE;
}
