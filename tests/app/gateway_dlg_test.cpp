// The main dialog on in-memory controls: its state after start-up, what each button
// passes to the control point, the window menu and the About box.
#include "app/about_dlg.h"
#include "tests/app/gateway_fixture.h"

namespace {

TEST_F(GatewayDialogTest, StartsWithItsDefaultsAndLimits)
{
    EXPECT_EQ(GetWindowText(Dlg().m_hWnd), "Velmora");
    EXPECT_EQ(Control(IDC_PORT).GetText(), "8499");
    EXPECT_EQ(Dlg().SendDlgItemMessage(IDC_PORT, EM_GETLIMITTEXT), 5);
    EXPECT_EQ(Control(IDC_DESCRIPTION).GetText(), "Program Description Here");
    EXPECT_EQ(Dlg().SendDlgItemMessage(IDC_DESCRIPTION, EM_GETLIMITTEXT), 259);
    EXPECT_EQ(ComboItems(Dlg().GetDlgItem(IDC_ADDRESS)),
              (std::vector<CString>{"192.168.0.7", "203.0.113.5", "2001:db8:85a3::8a2e:370:7334",
                                    "2001:db8:85a3:0:1c2b:3d4e:5f60:7182"}));
    EXPECT_EQ(Dlg().SendDlgItemMessage(IDC_ADDRESS, CB_GETCURSEL), 0);
    EXPECT_EQ(Control(IDC_ADDRESS).GetText(), "192.168.0.7");
    EXPECT_EQ(Dlg().SendDlgItemMessage(IDC_ADDRESS, EM_GETLIMITTEXT), 45);
    EXPECT_EQ(Dlg().IsDlgButtonChecked(IDC_TCP), BST_CHECKED);
    EXPECT_EQ(Dlg().IsDlgButtonChecked(IDC_UDP), BST_UNCHECKED);
    EXPECT_EQ(Control(IDC_LOG).GetText(), "");
    EXPECT_EQ(Dlg().GetFocusedItem(), Dlg().GetDlgItem(IDC_LOG));
    ASSERT_NE(Dlg().Icon(), nullptr);
    EXPECT_EQ(SendMessage(Dlg().m_hWnd, WM_GETICON, ICON_BIG), reinterpret_cast<LRESULT>(Dlg().Icon()));
    EXPECT_EQ(SendMessage(Dlg().m_hWnd, WM_GETICON, ICON_SMALL), reinterpret_cast<LRESULT>(Dlg().Icon()));
}

TEST_F(GatewayDialogTest, MachineWhoseAddressesCannotBeReadLeavesTheBoxEmpty)
{
    NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>());
    for (const bool bFailStartup : {true, false}) {
        SocketTesting::FailStartup(bFailStartup);
        SocketTesting::FailHostName(!bFailStartup);
        const int nBalance = SocketTesting::StartupBalance();
        CRecordingGatewayDlg dlg;
        ASSERT_TRUE(dlg.Create());

        EXPECT_TRUE(ComboItems(dlg.GetDlgItem(IDC_ADDRESS)).empty());
        EXPECT_EQ(dlg.SendDlgItemMessage(IDC_ADDRESS, CB_GETCURSEL), -1);
        EXPECT_EQ(SocketTesting::StartupBalance(), nBalance);
    }
    SocketTesting::FailHostName(false);
}

TEST_F(GatewayDialogTest, MachineWhoseIpv4AddressesCannotBeReadListsItsIpv6Ones)
{
    SocketTesting::FailHostName(true);
    CRecordingGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    SocketTesting::FailHostName(false);

    EXPECT_EQ(ComboItems(dlg.GetDlgItem(IDC_ADDRESS)),
              (std::vector<CString>{"2001:db8:85a3::8a2e:370:7334", "2001:db8:85a3:0:1c2b:3d4e:5f60:7182"}));
    EXPECT_EQ(dlg.SendDlgItemMessage(IDC_ADDRESS, CB_GETCURSEL), 0);
}

TEST_F(GatewayDialogTest, TypingIsHeldToTheLimits)
{
    Type(IDC_PORT, "12a345678");
    Type(IDC_DESCRIPTION, std::string(300, 'd').c_str());
    Type(IDC_ADDRESS, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.2550");

    EXPECT_EQ(Control(IDC_PORT).GetText(), "12345");
    EXPECT_EQ(Control(IDC_DESCRIPTION).GetText().GetLength(), 259);
    EXPECT_EQ(Control(IDC_ADDRESS).GetText(), "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255");
}

struct ButtonCase {
    const char* pszName;
    std::function<void(GatewayDialogTest&)> prepare;
    int nButton;
    std::vector<CommandCall> expected; // empty: the press is refused
    const char* pszLog;                // what the log pane shows afterwards
};

class GatewayButtonTest : public GatewayDialogTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(GatewayButtonTest, PassesWhatTheControlsHoldOrRefusesIt)
{
    SetWindowText(Dlg().GetDlgItem(IDC_LOG), "Earlier run\r\n");
    GetParam().prepare(*this);
    Press(GetParam().nButton);
    EXPECT_EQ(Dlg().m_calls, GetParam().expected);
    EXPECT_EQ(Control(IDC_LOG).GetText(), GetParam().pszLog);
}

// A refusal adds its line and keeps what the log held.
const char kPortRefused[] = "Earlier run\r\nPort must be a number from 1 to 65535.\r\n";
const char kAddressRefused[] = "Earlier run\r\nIP must be an address like 192.168.1.10 or 2001:db8::10.\r\n";

const ButtonCase kButtonCases[] = {
    {"MapWithTheDefaults", [](GatewayDialogTest&) {}, IDC_MAP_PORT,
     {{"MapPort", "192.168.0.7", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithUdp", [](GatewayDialogTest& t) { t.ChooseUdp(); }, IDC_MAP_PORT,
     {{"MapPort", "192.168.0.7", 8499, false, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithTheLargestPort", [](GatewayDialogTest& t) { t.Type(IDC_PORT, "65535"); }, IDC_MAP_PORT,
     {{"MapPort", "192.168.0.7", 65535, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithATypedAddress", [](GatewayDialogTest& t) { t.Type(IDC_ADDRESS, "10.1.2.3"); },
     IDC_MAP_PORT, {{"MapPort", "10.1.2.3", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithAChosenAddress", [](GatewayDialogTest& t) { t.ChooseAddress(1); }, IDC_MAP_PORT,
     {{"MapPort", "203.0.113.5", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithAChosenIpv6Address", [](GatewayDialogTest& t) { t.ChooseAddress(2); }, IDC_MAP_PORT,
     {{"MapPort", "2001:db8:85a3::8a2e:370:7334", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"MapWithATypedIpv6Address", [](GatewayDialogTest& t) { t.Type(IDC_ADDRESS, "2001:db8::10"); }, IDC_MAP_PORT,
     {{"MapPort", "2001:db8::10", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    // The router could not reach it: it names no PC beyond its own link.
    {"MapRefusesALinkLocalAddress", [](GatewayDialogTest& t) { t.Type(IDC_ADDRESS, "fe80::1"); }, IDC_MAP_PORT, {},
     kAddressRefused},
    {"MapWithAnEmptyDescription", [](GatewayDialogTest& t) { t.Type(IDC_DESCRIPTION, ""); }, IDC_MAP_PORT,
     {{"MapPort", "192.168.0.7", 8499, true, ""}}, "Earlier run\r\n"},
    {"MapRefusesAnEmptyPort", [](GatewayDialogTest& t) { t.Type(IDC_PORT, ""); }, IDC_MAP_PORT, {}, kPortRefused},
    {"MapRefusesPortZero", [](GatewayDialogTest& t) { t.Type(IDC_PORT, "0"); }, IDC_MAP_PORT, {}, kPortRefused},
    // The number would otherwise wrap to another port on the wire.
    {"MapRefusesAPortAboveTheLargest", [](GatewayDialogTest& t) { t.Type(IDC_PORT, "99999"); }, IDC_MAP_PORT, {},
     kPortRefused},
    {"MapRefusesAPortThatIsNotOnlyDigits",
     [](GatewayDialogTest& t) { SetWindowText(t.Dlg().GetDlgItem(IDC_PORT), " +42x7"); }, IDC_MAP_PORT, {},
     kPortRefused},
    // Sent on, it would first delete the working mapping for the port, then fail.
    {"MapRefusesAnAddressThatIsNotDottedIpv4", [](GatewayDialogTest& t) { t.Type(IDC_ADDRESS, "hello.world"); },
     IDC_MAP_PORT, {}, kAddressRefused},
    {"MapRefusesAnEmptyAddress", [](GatewayDialogTest& t) { t.Type(IDC_ADDRESS, ""); }, IDC_MAP_PORT, {},
     kAddressRefused},
    {"MapRefusesBothAtOnce",
     [](GatewayDialogTest& t) {
         t.Type(IDC_PORT, "");
         t.Type(IDC_ADDRESS, "192.168.1");
     },
     IDC_MAP_PORT, {},
     "Earlier run\r\nPort must be a number from 1 to 65535.\r\nIP must be an address like 192.168.1.10 or "
     "2001:db8::10.\r\n"},
    // The box is empty because this PC has no address at all: the address rule would
    // send the user looking for a typing slip.
    {"MapWithNoNetworkSaysSo",
     [](GatewayDialogTest& t) {
         t.EmptyAddressBox();
         SocketTesting::SetHostEntry(std::vector<std::uint32_t>());
         NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>());
     },
     IDC_MAP_PORT, {}, "Earlier run\r\nNo Network Found: connect this PC to the router's network.\r\n"},
    {"MapWithNoNetworkAndNoPortSaysOnlyThat",
     [](GatewayDialogTest& t) {
         t.EmptyAddressBox();
         t.Type(IDC_PORT, "");
         SocketTesting::FailHostName(true);
         NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>());
     },
     IDC_MAP_PORT, {}, "Earlier run\r\nNo Network Found: connect this PC to the router's network.\r\n"},
    // A network that came up after the window opened fills the box, as start-up would have.
    {"MapWithANetworkSinceTheWindowOpenedTakesItsAddress", [](GatewayDialogTest& t) { t.EmptyAddressBox(); },
     IDC_MAP_PORT, {{"MapPort", "192.168.0.7", 8499, true, "Program Description Here"}}, "Earlier run\r\n"},
    {"UnmapIgnoresAddressAndDescription",
     [](GatewayDialogTest& t) {
         t.Type(IDC_PORT, "3074");
         t.Type(IDC_ADDRESS, "hello.world");
         t.Type(IDC_DESCRIPTION, "Console");
         t.ChooseUdp();
     },
     IDC_UNMAP_PORT, {{"UnmapPort", "", 3074, false, ""}}, "Earlier run\r\n"},
    {"UnmapRefusesAnEmptyPort", [](GatewayDialogTest& t) { t.Type(IDC_PORT, ""); }, IDC_UNMAP_PORT, {},
     kPortRefused},
    {"ListReadsNoControl", [](GatewayDialogTest& t) { t.Type(IDC_PORT, ""); }, IDC_GET_ALL_MAPPINGS,
     {{"ListMappings", "", 0, false, ""}}, "Earlier run\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Buttons, GatewayButtonTest, testing::ValuesIn(kButtonCases),
                         [](const testing::TestParamInfo<ButtonCase>& param) { return std::string(param.param.pszName); });

TEST_F(GatewayDialogTest, EachPressIsOneCallAndNothingElseIsACommand)
{
    Press(IDC_MAP_PORT);
    Press(IDC_MAP_PORT);
    Press(IDC_TCP);
    Press(IDC_LOG);
    EXPECT_EQ(Dlg().m_calls.size(), 2u);
}

TEST_F(GatewayDialogTest, WindowMenuHoldsAboutAndTheEntriesThatRemain)
{
    const CMenu* pMenu = Dlg().GetSystemMenu(FALSE);
    ASSERT_NE(pMenu, nullptr);
    Dlg().UpdateSystemMenu();
    struct Entry {
        UINT nId;
        const char* pszText;
        bool bSeparator;
        bool bEnabled;
    };
    const Entry expected[] = {
        {IDM_ABOUTBOX, "&About...", false, true},
        {0, "", true, true},
        {SC_RESTORE, "&Restore", false, false},
        {SC_MOVE, "&Move", false, true},
        {SC_MINIMIZE, "Mi&nimize", false, true},
        {0, "", true, true},
        {SC_CLOSE, "&Close\tAlt+F4", false, true},
    };
    ASSERT_EQ(pMenu->Items().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pMenu->Items()[i].nId, expected[i].nId);
        EXPECT_EQ(pMenu->Items()[i].text, expected[i].pszText);
        EXPECT_EQ(pMenu->Items()[i].bSeparator, expected[i].bSeparator);
        EXPECT_EQ(pMenu->Items()[i].bEnabled, expected[i].bEnabled);
    }

    SendMessage(Dlg().m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE);
    Dlg().UpdateSystemMenu();
    EXPECT_TRUE(Dlg().IsIconic());
    EXPECT_TRUE(pMenu->Items()[2].bEnabled);
    EXPECT_FALSE(pMenu->Items()[4].bEnabled);
}

TEST_F(GatewayDialogTest, WithoutTheAboutStringTheWindowMenuStaysAsThePlatformMadeIt)
{
    CResourceModule noStrings = AppResources();
    noStrings.strings.clear();
    AfxSetResourceHandle(&noStrings);
    CRecordingGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());

    std::vector<UINT> ids;
    for (const CMenuItem& item : dlg.GetSystemMenu(FALSE)->Items())
        ids.push_back(item.nId);
    EXPECT_EQ(ids, (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE}));
    EXPECT_EQ(GetWindowText(dlg.GetDlgItem(IDC_PORT)), "8499");
}

TEST_F(GatewayDialogTest, AboutCommandsOpenTheAboutBoxEachTime)
{
    std::vector<UINT> shown;
    m_factory.m_onModal = [&](CDialog& dialog) {
        shown.push_back(dialog.GetTemplateId());
        SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    };
    for (UINT nId = 0x0010; nId <= 0x001F; ++nId)
        SendMessage(Dlg().m_hWnd, WM_SYSCOMMAND, nId);
    EXPECT_EQ(shown, std::vector<UINT>(16, IDD_ABOUTBOX));

    shown.clear();
    for (UINT nId : {0x0000u, 0x0020u, 0x00F0u, SC_MOVE, SC_SIZE, SC_MAXIMIZE})
        SendMessage(Dlg().m_hWnd, WM_SYSCOMMAND, nId);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(Dlg().IsIconic());
    EXPECT_EQ(Control(IDC_PORT).GetText(), "8499");
}

TEST_F(GatewayDialogTest, AboutBoxEndsWithOkOrEscape)
{
    for (const int nCommand : {IDOK, IDCANCEL}) {
        CAboutDlg about;
        CString strCaption;
        m_factory.m_onModal = [&](CDialog& dialog) {
            strCaption = GetWindowText(dialog.m_hWnd);
            SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(nCommand), BN_CLICKED));
        };
        EXPECT_EQ(about.DoModal(), nCommand);
        EXPECT_EQ(strCaption, "About...");
    }
}

// How the modal run ends: the platform's defaults, as a user reaches them.
TEST_F(GatewayDialogTest, ModalRunEndsByOkCancelOrClose)
{
    const struct {
        UINT nMessage;
        WPARAM wParam;
        INT_PTR nResult;
    } cases[] = {
        {WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK},
        {WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL},
        {WM_SYSCOMMAND, SC_CLOSE, IDCANCEL},
        {WM_CLOSE, 0, IDCANCEL},
    };
    for (const auto& test : cases) {
        CRecordingGatewayDlg dlg;
        m_factory.m_onModal = [&](CDialog& dialog) { SendMessage(dialog.m_hWnd, test.nMessage, test.wParam); };
        EXPECT_EQ(dlg.DoModal(), test.nResult);
        EXPECT_FALSE(IsWindow(dlg.m_hWnd));
        EXPECT_TRUE(dlg.m_calls.empty());
    }
}

TEST_F(GatewayDialogTest, APressReachesTheControlPointAndItsLogShowsInThePane)
{
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // With the socket layer refusing to start, the command stops before it sends anything.
    SocketTesting::FailStartup(true);

    SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_MAP_PORT, BN_CLICKED));
    SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_UNMAP_PORT, BN_CLICKED));
    SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_GET_ALL_MAPPINGS, BN_CLICKED));

    EXPECT_EQ(GetWindowText(dlg.GetDlgItem(IDC_LOG)),
              "AfxSocketInit failed.\r\nAfxSocketInit failed.\r\nAfxSocketInit failed.\r\n");
}

} // namespace
