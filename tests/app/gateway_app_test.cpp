// The application object as the program starts it, on in-memory controls: the main
// dialog is the main window while it runs, and no longer once it is gone.
#include "app/about_dlg.h"
#include "app/gateway_app.h"
#include "app/resource.h"
#include "app/resources.h"

#include <gtest/gtest.h>

namespace {

TEST(GatewayAppTest, TheMainWindowIsTheRunningMainDialogAndNothingOnceItIsGone)
{
    CMemoryWindowFactory factory;
    CWindowFactory::SetCurrent(&factory);
    AfxSetResourceHandle(&AppResources());
    std::vector<UINT> shown;
    bool bMainWhileShown = false;
    factory.m_onModal = [&](CDialog& dialog) {
        shown.push_back(dialog.GetTemplateId());
        bMainWhileShown = AfxGetMainWnd() == &dialog;
    };

    EXPECT_EQ(AfxWinMain(), 0);
    EXPECT_EQ(shown, std::vector<UINT>{IDD_GATEWAY_DIALOG});
    EXPECT_TRUE(bMainWhileShown);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);

    // A dialog shown after the main one, as a message at exit would be, has no owner left
    // to look up; a stale main window would be read after its dialog was destroyed.
    CAboutDlg about;
    EXPECT_EQ(about.DoModal(), IDCANCEL);
    EXPECT_EQ(shown.back(), IDD_ABOUTBOX);

    AfxSetResourceHandle(nullptr);
    CWindowFactory::SetCurrent(nullptr);
}

} // namespace
