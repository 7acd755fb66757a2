// The platform's dialogs without a display: dialog units to pixels, the window
// menu's editing by position, and how a template becomes controls.
#include "platform/dialog.h"

#include <gtest/gtest.h>

namespace {

TEST(MapDialogRectTest, FourUnitsToACharacterWidthAndEightToItsHeight)
{
    const struct {
        CRect units;
        CBaseUnits base;
        CRect pixels;
    } cases[] = {
        {{7, 59, 361, 203}, {6, 13}, {10, 95, 541, 329}},
        {{0, 0, 368, 210}, {7, 16}, {0, 0, 644, 420}},
        {{1, 1, 3, 7}, {6, 13}, {1, 1, 4, 11}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(MapDialogRect(test.units, test.base), test.pixels);
}

TEST(MenuTest, InsertsAndRemovesByPosition)
{
    CMenu menu;
    menu.AppendMenu(MF_STRING, 1, "one");
    menu.AppendMenu(MF_STRING, 2, "two");
    EXPECT_TRUE(menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, 0x10, "first"));
    EXPECT_TRUE(menu.InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR));
    EXPECT_TRUE(menu.InsertMenu(99, MF_BYPOSITION | MF_STRING, 3, "appended"));
    EXPECT_TRUE(menu.RemoveMenu(2, MF_BYPOSITION));
    EXPECT_FALSE(menu.RemoveMenu(4, MF_BYPOSITION));
    EXPECT_TRUE(menu.RemoveMenu(3, MF_BYCOMMAND));

    ASSERT_EQ(menu.Items().size(), 3u);
    EXPECT_EQ(menu.Items()[0].text, "first");
    EXPECT_TRUE(menu.Items()[1].bSeparator);
    EXPECT_EQ(menu.Items()[2].nId, 2u);
    EXPECT_EQ(menu.EnableMenuItem(2, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_ENABLED));
    EXPECT_FALSE(menu.Items()[2].bEnabled);
    EXPECT_EQ(menu.EnableMenuItem(77, MF_BYCOMMAND | MF_GRAYED), -1);
}

const CDialogTemplate kSmallDialog{
    7,
    "Small",
    0, 0, 100, 50,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    8, "MS Shell Dlg",
    {
        {ControlKind::Static, IDC_STATIC, "Label", 4, 4, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
        {ControlKind::Edit, 11, "greyed", 4, 14, 40, 12, WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_TABSTOP},
        {ControlKind::Edit, 12, "digits", 4, 28, 40, 12, WS_CHILD | WS_VISIBLE | ES_NUMBER | WS_TABSTOP},
        {ControlKind::Button, IDOK, "OK", 50, 28, 40, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP},
    },
};

class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_resources.dialogs = {&kSmallDialog};
        AfxSetResourceHandle(&m_resources);
        m_factory.m_baseUnits = {8, 16};
        CWindowFactory::SetCurrent(&m_factory);
    }
    void TearDown() override
    {
        CWindowFactory::SetCurrent(nullptr);
        AfxSetResourceHandle(nullptr);
    }

    CResourceModule m_resources;
    CMemoryWindowFactory m_factory;
};

TEST_F(DialogTest, BuildsEveryControlAtItsPlaceWithItsTextAndStyle)
{
    CDialog dialog(7);
    ASSERT_TRUE(dialog.Create());

    EXPECT_EQ(GetWindowText(dialog.m_hWnd), "Small");
    EXPECT_EQ(dialog.GetItemRect(11), (CRect{8, 28, 88, 52}));
    EXPECT_EQ(dialog.GetItemRect(IDOK), (CRect{100, 56, 180, 84}));
    CString strText;
    dialog.GetDlgItemText(12, strText);
    EXPECT_EQ(strText, "digits");
    auto* pDigits = static_cast<CMemoryControl*>(AfxControlFromHandle(dialog.GetDlgItem(12)));
    pDigits->TypeText("4x2");
    EXPECT_EQ(pDigits->GetText(), "digits42");
    // The first tab stop that can take the focus: the greyed field cannot.
    EXPECT_EQ(dialog.GetFocusedItem(), dialog.GetDlgItem(12));
    // Without a minimize or maximize box the window menu holds Move and Close only.
    ASSERT_NE(dialog.GetSystemMenu(FALSE), nullptr);
    EXPECT_EQ(dialog.GetSystemMenu(FALSE)->Items().size(), 2u);

    const HWND hEdit = dialog.GetDlgItem(11);
    dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(hEdit));
    EXPECT_EQ(dialog.GetDlgItem(11), nullptr);
}

TEST_F(DialogTest, UnknownTemplateIsNoDialog)
{
    CDialog dialog(8);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create());
}

TEST_F(DialogTest, EndingInOnInitDialogSkipsTheModalRun)
{
    struct CEndsAtOnce : CDialog {
        CEndsAtOnce() : CDialog(7) {}
        BOOL OnInitDialog() override
        {
            EndDialog(42);
            return TRUE;
        }
    } dialog;
    bool bRan = false;
    m_factory.m_onModal = [&](CDialog&) { bRan = true; };
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_FALSE(bRan);
}

} // namespace
