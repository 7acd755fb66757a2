// The main dialog on real Win32 controls (under Wine's null graphics driver in CI):
// every control is the system's own at the template's place, text crosses as UTF-16,
// the dialog keys and the real window menu work, and a whole "Map My Port" against a
// scripted gateway in the run's private network shows its log in the real pane.
#include "control/mapping_store.h"
#include "platform/clock.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_window_factory.h"
#include "platform/win_app.h"
#include "protocol/soap.h"
#include "tests/app/gateway_fixture.h"
#include "tests/app/win32_probe.h"
#include "tests/support/fake_router.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"
#include "tests/platform/list_view_cases.h"
#include "tests/support/ssdp_responder.h"
#include "tests/support/temp_state_folder.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace {
using Win32Probe::Window;

constexpr unsigned kNextDialogControl = 0x0028; // WM_NEXTDLGCTL
constexpr unsigned kGetLimitText = 0x00D5;      // EM_GETLIMITTEXT
constexpr unsigned kSetSelection = 0x00B1;      // EM_SETSEL
constexpr unsigned kVerticalScroll = 0x0115;    // WM_VSCROLL
constexpr std::uintptr_t kScrollToTop = 6;      // SB_TOP
constexpr std::uintptr_t kScrollToBottom = 7;   // SB_BOTTOM

CPollEventLoop& Loop()
{
    return static_cast<CPollEventLoop&>(CEventLoop::Current());
}

Window RealWindow(HWND hWnd)
{
    if (auto* pFrame = dynamic_cast<CWin32DialogFrame*>(AfxControlFromHandle(hWnd)))
        return pFrame->Window();
    auto* pControl = dynamic_cast<CWin32Control*>(AfxControlFromHandle(hWnd));
    return pControl ? pControl->Window() : nullptr;
}

// Runs an action from inside the loop that runs next, such as a dialog's modal loop.
class CSoon : private CTimerSink {
public:
    explicit CSoon(std::function<void()> action) : m_action(std::move(action))
    {
        m_id = CEventLoop::Current().StartTimer(0, this);
    }
    ~CSoon() { CEventLoop::Current().CancelTimer(m_id); }
    CSoon(const CSoon&) = delete;
    CSoon& operator=(const CSoon&) = delete;

private:
    void OnTimer() override { m_action(); }

    std::function<void()> m_action;
    CEventLoop::TimerId m_id;
};

class Win32WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        AfxSetResourceHandle(&AppResources());
        SocketTesting::SetHostEntry(std::vector<std::uint32_t>{Address("203.0.113.5"), Address("192.168.0.7")});
        NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>());
        m_pDlg = std::make_unique<CRecordingGatewayDlg>();
        m_app.m_pMainWnd = m_pDlg.get();
    }
    void TearDown() override
    {
        m_pDlg.reset();
        SocketTesting::SetHostEntry(std::nullopt);
        NetworkTesting::SetLocalAddressesV6(std::nullopt);
        AfxSetResourceHandle(nullptr);
    }

    Window Dialog() const { return RealWindow(m_pDlg->m_hWnd); }
    Window Item(int nId) const { return RealWindow(m_pDlg->GetDlgItem(nId)); }

    CWinApp m_app;
    std::unique_ptr<CRecordingGatewayDlg> m_pDlg;
};

// The system's own mapping of dialog units: place and size each rounded (MulDiv),
// where MapDialogRect cuts the corners off.
Win32Probe::Rect SystemPlace(const CDialogItem& item, CBaseUnits units)
{
    const auto scale = [](int nUnits, int nBase, int nPer) { return (nUnits * nBase + nPer / 2) / nPer; };
    const int nLeft = scale(item.x, units.cxChar, 4);
    const int nTop = scale(item.y, units.cyChar, 8);
    return Win32Probe::Rect{nLeft, nTop, nLeft + scale(item.cx, units.cxChar, 4), nTop + scale(item.cy, units.cyChar, 8)};
}

// Style bits of the template that the system moves elsewhere: an edit control's border
// becomes a sunken client edge, and a combo box's scroll bar belongs to its list.
DWORD MovedStyles(ControlKind kind)
{
    if (kind == ControlKind::Edit || kind == ControlKind::ListView)
        return WS_BORDER;
    return kind == ControlKind::ComboBox ? WS_VSCROLL : 0;
}

std::wstring ExpectedClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit:
        return L"Edit";
    case ControlKind::ComboBox:
        return L"ComboBox";
    case ControlKind::Static:
    case ControlKind::Window:
        return L"Static";
    case ControlKind::ListView:
        return L"SysListView32";
    default:
        return L"Button";
    }
}

TEST_F(Win32WindowTest, EveryControlIsTheSystemsOwnAtTheTemplatesPlace)
{
    ASSERT_TRUE(m_pDlg->Create());
    const CDialogTemplate& dialogTemplate = *AfxFindDialogTemplate(IDD_GATEWAY_DIALOG);
    const CBaseUnits units = CWindowFactory::Current().BaseUnits(dialogTemplate);
    ASSERT_GT(units.cxChar, 0);
    const CDialogItem whole{ControlKind::Window, 0, "", 0, 0, dialogTemplate.cx, dialogTemplate.cy, 0};
    EXPECT_EQ(Win32Probe::ClientRect(Dialog()), SystemPlace(whole, units));
    EXPECT_EQ(Win32Probe::Text(Dialog()), L"Velmora");
    EXPECT_TRUE(Win32Probe::IsVisible(Dialog()));
    EXPECT_TRUE(Win32Probe::HasIcon(Dialog(), true));
    EXPECT_TRUE(Win32Probe::HasIcon(Dialog(), false));

    const std::vector<HWND> handles = m_pDlg->GetItemHandles();
    ASSERT_EQ(handles.size(), dialogTemplate.items.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const CDialogItem& item = dialogTemplate.items[i];
        SCOPED_TRACE(item.pszText);
        const Window hControl = RealWindow(handles[i]);
        ASSERT_NE(hControl, nullptr);
        EXPECT_EQ(Win32Probe::Parent(hControl), Dialog());
        EXPECT_EQ(Win32Probe::ClassName(hControl), ExpectedClass(item.kind));
        EXPECT_EQ(Win32Probe::ControlId(hControl), item.nId);
        // The system adds bits of its own and moves a few, but keeps every other one of ours.
        const DWORD dwKept = item.dwStyle & ~MovedStyles(item.kind);
        EXPECT_EQ(Win32Probe::Style(hControl) & dwKept, dwKept);
        const Win32Probe::Rect rect = SystemPlace(item, units);
        const Win32Probe::Rect place = Win32Probe::PlaceInParent(hControl);
        EXPECT_EQ(place.left, rect.left);
        EXPECT_EQ(place.top, rect.top);
        EXPECT_EQ(place.right, rect.right);
        // MapDialogRect is off by a pixel at most.
        const CRect cut = MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy}, units);
        EXPECT_LE(rect.left - cut.left, 1);
        // A drop-down combo box is as tall as its closed field; the template's height is its list's.
        if (item.kind == ControlKind::ComboBox)
            EXPECT_LE(place.bottom, rect.bottom);
        else
            EXPECT_EQ(place.bottom, rect.bottom);
        EXPECT_EQ(Win32Probe::IsEnabled(hControl), !(item.dwStyle & WS_DISABLED));
        // The status strip's text is the window's own from the start.
        if (item.kind != ControlKind::Edit && item.kind != ControlKind::ComboBox && item.nId != IDC_STATUS) {
            EXPECT_EQ(GetWindowText(handles[i]), item.pszText);
        }
    }
}

TEST_F(Win32WindowTest, StartUpSetsTheControlsAndTheFocusOnTheRealWindows)
{
    ASSERT_TRUE(m_pDlg->Create());
    EXPECT_EQ(Win32Probe::Text(Item(IDC_PORT)), L"8499");
    EXPECT_EQ(Win32Probe::Send(Item(IDC_PORT), kGetLimitText), 5);
    EXPECT_EQ(Win32Probe::Text(Item(IDC_DESCRIPTION)), L"Program Description Here");
    EXPECT_EQ(Win32Probe::Send(Item(IDC_DESCRIPTION), kGetLimitText), 259);
    EXPECT_EQ(Win32Probe::Send(Item(IDC_TCP), BM_GETCHECK), static_cast<std::intptr_t>(BST_CHECKED));
    EXPECT_EQ(Win32Probe::Send(Item(IDC_UDP), BM_GETCHECK), static_cast<std::intptr_t>(BST_UNCHECKED));
    // Private addresses first, and the first of them chosen.
    EXPECT_EQ(Win32Probe::Send(Item(IDC_ADDRESS), CB_GETCOUNT), 2);
    EXPECT_EQ(Win32Probe::ComboItem(Item(IDC_ADDRESS), 0), L"192.168.0.7");
    EXPECT_EQ(Win32Probe::ComboItem(Item(IDC_ADDRESS), 1), L"203.0.113.5");
    EXPECT_EQ(Win32Probe::Text(Item(IDC_ADDRESS)), L"192.168.0.7");
    EXPECT_EQ(m_pDlg->GetFocusedItem(), m_pDlg->GetDlgItem(IDC_LOG));
    EXPECT_EQ(Win32Probe::Focus(), Item(IDC_LOG));

    // An auto radio button clicked by the user unchecks its partner, as the dialog reads it.
    Win32Probe::Click(Item(IDC_UDP));
    EXPECT_EQ(m_pDlg->IsDlgButtonChecked(IDC_UDP), BST_CHECKED);
    EXPECT_EQ(m_pDlg->IsDlgButtonChecked(IDC_TCP), BST_UNCHECKED);
}

TEST_F(Win32WindowTest, TabGoesThroughTheTabStopsInTemplateOrder)
{
    ASSERT_TRUE(m_pDlg->Create());
    std::vector<Window> order{Item(IDC_LOG)};
    for (int i = 0; i < 10; ++i)
        order.push_back(Win32Probe::NextTabStop(Dialog(), order.back()));
    // The template gives the radio buttons no tab stop, but the system's button makes
    // the checked one of a group a tab stop, so Tab reaches TCP and passes UDP by. The
    // table and its button come after the design's controls.
    const std::vector<Window> expected{Item(IDC_LOG),     Item(IDC_MAP_PORT), Item(IDC_UNMAP_PORT),
                                       Item(IDC_GET_ALL_MAPPINGS), Item(IDC_ADDRESS),  Item(IDC_PORT),
                                       Item(IDC_DESCRIPTION), Item(IDC_TCP),   Item(IDC_MAPPINGS),
                                       Item(IDC_REMOVE_SELECTED), Item(IDC_LOG)};
    EXPECT_EQ(order, expected);
}

TEST_F(Win32WindowTest, TextCrossesAsUtf16AndComesBackAsItWent)
{
    ASSERT_TRUE(m_pDlg->Create());
    const struct {
        const char* pszBytes;
        std::wstring shown;
    } cases[] = {
        {"Plain text", L"Plain text"},
        {"M\xC3\xBCller \xE2\x98\x83 \xF0\x9F\x98\x80", L"M\u00FCller \u2603 \U0001F600"},
        // Not UTF-8 (a Latin-1 description from a router): each byte is its own character.
        {"Caf\xE9", L"Caf\u00E9"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszBytes);
        SetWindowText(m_pDlg->GetDlgItem(IDC_DESCRIPTION), test.pszBytes);
        EXPECT_EQ(Win32Probe::Text(Item(IDC_DESCRIPTION)), test.shown);
        SendMessage(m_pDlg->GetDlgItem(IDC_ADDRESS), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(test.pszBytes));
        const auto nLast = static_cast<int>(Win32Probe::Send(Item(IDC_ADDRESS), CB_GETCOUNT)) - 1;
        EXPECT_EQ(Win32Probe::ComboItem(Item(IDC_ADDRESS), nLast), test.shown);
        // The pane keeps the exact bytes; what the system returns is UTF-8.
        SetWindowText(m_pDlg->GetDlgItem(IDC_LOG), test.pszBytes);
        EXPECT_EQ(GetWindowText(m_pDlg->GetDlgItem(IDC_LOG)), test.pszBytes);
        EXPECT_EQ(Win32Probe::Text(Item(IDC_LOG)), test.shown);
    }
    SetWindowText(m_pDlg->GetDlgItem(IDC_DESCRIPTION), "M\xC3\xBCller");
    EXPECT_EQ(GetWindowText(m_pDlg->GetDlgItem(IDC_DESCRIPTION)), "M\xC3\xBCller");
    char szItem[32] = {};
    // Lengths and copies of list entries are in bytes of UTF-8, as the caller's buffer is.
    EXPECT_EQ(SendMessage(m_pDlg->GetDlgItem(IDC_ADDRESS), CB_GETLBTEXTLEN, 3), 16);
    SendMessage(m_pDlg->GetDlgItem(IDC_ADDRESS), CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(szItem));
    EXPECT_STREQ(szItem, "M\xC3\xBCller \xE2\x98\x83 \xF0\x9F\x98\x80");
}

// The log appends each line alone; the pane shows the newest line unless the user has
// scrolled up to read, and a selection the user made stays as it was.
TEST_F(Win32WindowTest, LogPaneTakesEachLineAloneAndFollowsTheNewestUntilTheUserScrollsUp)
{
    ASSERT_TRUE(m_pDlg->Create());
    const HWND hLog = m_pDlg->GetDlgItem(IDC_LOG);
    const Window hPane = Item(IDC_LOG);
    CString strLog;
    int nLines = 0;
    const auto logLines = [&](int nCount) {
        for (int i = 0; i < nCount; ++i) {
            CString line;
            line.Format("Sending Request for Next Port Map Entry... %d\r\n", ++nLines);
            strLog += line;
            ASSERT_TRUE(AppendWindowText(hLog, line));
        }
    };
    const auto lastLineInView = [&] {
        const Win32Probe::EditLines lines = Win32Probe::Lines(hPane);
        return lines.nFirstVisible + lines.nVisible >= lines.nCount;
    };

    // Lines that come within a frame show together at its end.
    const auto shown = [&] {
        return Loop().RunUntil(
            [&] { return Win32Probe::Text(hPane) == std::wstring(strLog.GetString(), strLog.GetString() + strLog.GetLength()); },
            2000);
    };

    // Past the 32767 characters an edit takes by default.
    logLines(1000);
    EXPECT_EQ(GetWindowText(hLog), strLog);
    EXPECT_TRUE(shown());
    ASSERT_GT(Win32Probe::Lines(hPane).nVisible, 0);
    EXPECT_GT(Win32Probe::Lines(hPane).nFirstVisible, 0);
    EXPECT_TRUE(lastLineInView());

    Win32Probe::Send(hPane, kSetSelection, 10, 20);
    Win32Probe::Send(hPane, kVerticalScroll, kScrollToTop);
    logLines(20);
    EXPECT_TRUE(shown());
    EXPECT_EQ(Win32Probe::Lines(hPane).nFirstVisible, 0);
    EXPECT_EQ(Win32Probe::Selection(hPane), std::make_pair(10, 20));

    Win32Probe::Send(hPane, kVerticalScroll, kScrollToBottom);
    logLines(5);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(lastLineInView());
    EXPECT_EQ(Win32Probe::Selection(hPane), std::make_pair(10, 20));
    EXPECT_EQ(GetWindowText(hLog), strLog);

    // A new command's log replaces it whole.
    SetWindowText(hLog, "Starting UPNP Device Search...\r\n");
    EXPECT_EQ(Win32Probe::Text(hPane), L"Starting UPNP Device Search...\r\n");
    EXPECT_EQ(Win32Probe::Lines(hPane).nFirstVisible, 0);
}

TEST_F(Win32WindowTest, TheTableIsTheCommonControlsListViewSortingAsEveryFrontEndsList)
{
    ASSERT_TRUE(m_pDlg->Create());
    const Window hList = Item(IDC_MAPPINGS);
    EXPECT_EQ(Win32Probe::ListColumns(hList),
              (std::vector<std::wstring>{L"Public Port", L"Protocol", L"To", L"Description", L"Lease Left", L"Enabled"}));
    CListViewControl& list = *AfxListViewFromHandle(m_pDlg->GetDlgItem(IDC_MAPPINGS));
    ExpectListViewBehaviour(list);

    // The system's own rows, still sorted by the second column, and a click on a column's
    // title as the list tells the dialog.
    list.SetColumns({{"Public Port", 40}, {"Description", 80}});
    list.SetRows({{{{"443", 443}, {"web"}}, 1}, {{{"8080", 8080}, {"M\xC3\xBCller"}}, 2}});
    EXPECT_EQ(Win32Probe::ListRows(hList), (std::vector<std::vector<std::wstring>>{{L"8080", L"M\u00FCller"}, {L"443", L"web"}}));
    Win32Probe::ClickListColumn(hList, 0);
    EXPECT_EQ(Win32Probe::ListRows(hList), (std::vector<std::vector<std::wstring>>{{L"443", L"web"}, {L"8080", L"M\u00FCller"}}));
    list.SelectRow(1);
    EXPECT_EQ(list.GetSelectedRow(), 1);
}

// Room beyond the template's size goes to the log pane and the table; the design's other
// controls stay, and the window does not shrink below the template's size.
TEST_F(Win32WindowTest, TheLogPaneAndTheTableTakeTheRoomOfALargerWindow)
{
    ASSERT_TRUE(m_pDlg->Create());
    const Win32Probe::Rect client = Win32Probe::ClientRect(Dialog());
    const Win32Probe::Rect log = Win32Probe::PlaceInParent(Item(IDC_LOG));
    const Win32Probe::Rect table = Win32Probe::PlaceInParent(Item(IDC_MAPPINGS));
    const Win32Probe::Rect remove = Win32Probe::PlaceInParent(Item(IDC_REMOVE_SELECTED));
    const Win32Probe::Rect map = Win32Probe::PlaceInParent(Item(IDC_MAP_PORT));
    const Win32Probe::Rect status = Win32Probe::PlaceInParent(Item(IDC_STATUS));

    Win32Probe::GrowBy(Dialog(), 100, 201);
    EXPECT_EQ(Win32Probe::ClientRect(Dialog()), (Win32Probe::Rect{0, 0, client.right + 100, client.bottom + 201}));
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_LOG)), (Win32Probe::Rect{log.left, log.top, log.right + 100, log.bottom + 100}));
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_REMOVE_SELECTED)),
              (Win32Probe::Rect{remove.left, remove.top + 100, remove.right, remove.bottom + 100}));
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_MAPPINGS)),
              (Win32Probe::Rect{table.left, table.top + 100, table.right + 100, table.bottom + 201}));
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_MAP_PORT)), map);
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_STATUS)),
              (Win32Probe::Rect{status.left, status.top + 201, status.right + 100, status.bottom + 201}));

    Win32Probe::GrowBy(Dialog(), -300, -400);
    EXPECT_EQ(Win32Probe::ClientRect(Dialog()), client);
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_LOG)), log);
    EXPECT_EQ(Win32Probe::PlaceInParent(Item(IDC_MAPPINGS)), table);
}

TEST_F(Win32WindowTest, TheWindowMenuIsTheRealSystemMenuWithTheAboutEntry)
{
    ASSERT_TRUE(m_pDlg->Create());
    const std::vector<Win32Probe::MenuEntry> entries = Win32Probe::SystemMenu(Dialog());
    std::vector<unsigned> ids;
    for (const Win32Probe::MenuEntry& entry : entries)
        ids.push_back(entry.bSeparator ? 0u : entry.nId);
    EXPECT_EQ(ids, (std::vector<unsigned>{IDM_ABOUTBOX, 0, SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, L"&About...");
}

TEST_F(Win32WindowTest, AboutFromTheWindowMenuIsModalOverTheDialog)
{
    ASSERT_TRUE(m_pDlg->Create());
    bool bSeen = false;
    std::vector<std::wstring> aboutTexts;
    CSoon readAndClose([&] {
        const Window hAbout = Win32Probe::FindWindowByCaption(L"About...");
        ASSERT_NE(hAbout, nullptr);
        bSeen = true;
        EXPECT_EQ(Win32Probe::Owner(hAbout), Dialog());
        EXPECT_FALSE(Win32Probe::IsEnabled(Dialog()));
        for (const Window hChild : Win32Probe::Children(hAbout))
            aboutTexts.push_back(Win32Probe::Text(hChild));
        Win32Probe::PostKey(Win32Probe::Focus(), Win32Probe::kKeyReturn);
    });
    Win32Probe::Send(Dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX);
    EXPECT_TRUE(bSeen);
    EXPECT_TRUE(std::find(aboutTexts.begin(), aboutTexts.end(), L"Velmora 1.0") != aboutTexts.end());
    EXPECT_TRUE(std::find(aboutTexts.begin(), aboutTexts.end(), L"OK") != aboutTexts.end() ||
                std::find(aboutTexts.begin(), aboutTexts.end(), L"&OK") != aboutTexts.end());
    EXPECT_TRUE(Win32Probe::IsEnabled(Dialog()));
    EXPECT_TRUE(Win32Probe::IsVisible(Dialog()));
}

TEST_F(Win32WindowTest, MinimizeAndRestoreFromTheWindowMenuAreTheSystems)
{
    ASSERT_TRUE(m_pDlg->Create());
    Win32Probe::Send(Dialog(), WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(m_pDlg->IsIconic());
    Win32Probe::Send(Dialog(), WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_FALSE(m_pDlg->IsIconic());
}

// Each key goes to the control that has the focus, as a user's key would, and the
// system's dialog manager turns it into a command.
TEST_F(Win32WindowTest, EscapeAndEnterEndTheDialogUnlessEnterPressesAFocusedButton)
{
    const struct {
        int nFocus;
        unsigned nKey;
        INT_PTR nResult;
        std::size_t nCalls;
    } cases[] = {
        // Enter in the read-only log pane is the system's multi-line edit's to decide
        // (Wine's does nothing without a default button), so it is not in the table.
        {IDC_LOG, Win32Probe::kKeyEscape, IDCANCEL, 0},
        {IDC_PORT, Win32Probe::kKeyReturn, IDOK, 0},
        {IDC_PORT, Win32Probe::kKeyEscape, IDCANCEL, 0},
        // The router's table keeps the design's keys.
        {IDC_MAPPINGS, Win32Probe::kKeyReturn, IDOK, 0},
        {IDC_MAPPINGS, Win32Probe::kKeyEscape, IDCANCEL, 0},
        // Enter on a focused push button presses it; Escape then ends the dialog.
        {IDC_MAP_PORT, Win32Probe::kKeyReturn, IDCANCEL, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nFocus);
        CRecordingGatewayDlg dlg;
        CSoon press([&] {
            const Window hDialog = RealWindow(dlg.m_hWnd);
            const Window hFocus = RealWindow(dlg.GetDlgItem(test.nFocus));
            Win32Probe::Send(hDialog, kNextDialogControl, reinterpret_cast<std::uintptr_t>(hFocus), TRUE);
            Win32Probe::PostKey(hFocus, test.nKey);
            Win32Probe::PostKey(hFocus, Win32Probe::kKeyEscape);
        });
        EXPECT_EQ(dlg.DoModal(), test.nResult);
        EXPECT_EQ(dlg.m_calls.size(), test.nCalls);
    }
}

TEST_F(Win32WindowTest, ClosingTheWindowIsCancel)
{
    CRecordingGatewayDlg dlg;
    CSoon close([&] { Win32Probe::Post(RealWindow(dlg.m_hWnd), WM_SYSCOMMAND, SC_CLOSE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Win32WindowTest, MapMyPortReachesTheGatewayAndTheLogShowsInThePane)
{
    REQUIRE_PRIVATE_NETWORK();
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    // The real control point, not the recording.
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const Window hLog = RealWindow(dlg.GetDlgItem(IDC_LOG));

    Win32Probe::Click(RealWindow(dlg.GetDlgItem(IDC_MAP_PORT)));

    ASSERT_TRUE(Loop().RunUntil([&] { return Win32Probe::Text(hLog).find(L"External Address: ") != std::wstring::npos; },
                                10000));
    const std::wstring text = Win32Probe::Text(hLog);
    EXPECT_EQ(text.rfind(L"Starting UPNP Device Search...\r\n", 0), 0u);
    const CString url = router.GetDeviceUrl();
    EXPECT_NE(text.find(L"A Router Device Responded with UPNP URL...\r\nhttp://" + std::wstring(url.GetString(), url.GetString() + url.GetLength())),
              std::wstring::npos);
    EXPECT_NE(text.find(L"Device Port Mapping Complete!\r\n"), std::wstring::npos);
    // The map's lines are more than the pane shows: its end is what is in view.
    const Win32Probe::EditLines lines = Win32Probe::Lines(hLog);
    EXPECT_GT(lines.nCount, lines.nVisible);
    EXPECT_GE(lines.nFirstVisible + lines.nVisible, lines.nCount);
    // The description, the look before the delete, the delete, the add, the look-up, the address.
    ASSERT_EQ(router.GetRequests().size(), 6u);
    EXPECT_EQ(router.GetRequests()[3].strText,
              BuildAddPortMapping(SoapTarget{"/ctl/IPConn", "127.0.0.1", router.GetPort()}, 8499, true, "192.168.0.7",
                                  "Program Description Here", false));
}

// The strip names the forwarding the window keeps with its renewal, and the table holds the
// pinhole this PC opened, as the state file knows it, beside the router's list.
TEST_F(Win32WindowTest, TheStripNamesTheKeptForwardingAndTheTableHoldsThePinholes)
{
    REQUIRE_PRIVATE_NETWORK();
    const CTempStateFolder stateFolder;
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
    {
        CMappingStore store(MappingStorePath());
        store.Load(nNow);
        store.AddPinhole(PinholeRecord{"http://[2001:db8::1]:5000/ctl/IP6FCtl", "2001:db8::99", 27015, false, 8, nNow + 3 * 3600});
        ASSERT_TRUE(store.Save(nNow));
    }
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    EntryValues mine;
    mine.pszClient = "192.168.0.7";
    mine.pszLease = "3600";
    router.SetReply("GetSpecificPortMappingEntry",
                    Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(mine)))));
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const Window hStatus = RealWindow(dlg.GetDlgItem(IDC_STATUS));
    const Window hList = RealWindow(dlg.GetDlgItem(IDC_MAPPINGS));

    Win32Probe::Click(RealWindow(dlg.GetDlgItem(IDC_MAP_PORT)));
    const std::wstring open = L") while this window is open.";
    ASSERT_TRUE(Loop().RunUntil([&] { return Win32Probe::Text(hStatus).ends_with(open); }, 10000));
    const std::wstring status = Win32Probe::Text(hStatus);
    const std::size_t nKeeping = status.find(L". Keeping 8499/TCP (renews ");
    ASSERT_NE(nKeeping, std::wstring::npos);
    // HH:MM between the two texts.
    EXPECT_EQ(status.size() - nKeeping, std::wstring(L". Keeping 8499/TCP (renews ").size() + 5 + open.size());

    Win32Probe::Click(RealWindow(dlg.GetDlgItem(IDC_GET_ALL_MAPPINGS)));
    ASSERT_TRUE(Loop().RunUntil([&] {
        const auto rows = Win32Probe::ListRows(hList);
        return std::any_of(rows.begin(), rows.end(), [](const auto& cells) { return cells[0] == L"27015"; });
    }, 10000));
    const auto rows = Win32Probe::ListRows(hList);
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& cells) { return cells[0] == L"27015"; });
    ASSERT_EQ(row->size(), 6u);
    EXPECT_EQ((*row)[1], L"UDP");
    EXPECT_EQ((*row)[2], L"[2001:db8::99]:27015");
    EXPECT_EQ((*row)[3], L"IPv6 pinhole");
    EXPECT_TRUE((*row)[4] == L"3 hours" || (*row)[4] == L"2 hours 59 minutes");
    EXPECT_EQ((*row)[5], L"Yes");
}

TEST_F(Win32WindowTest, TypedTextGoesOutAsUtf8AndRepliesShowDecoded)
{
    REQUIRE_PRIVATE_NETWORK();
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    EntryValues stored;
    stored.pszClient = "192.168.0.7";
    stored.pszDescription = "Caf&#233; &amp; &lt;b&gt;";
    router.SetReply("GetSpecificPortMappingEntry",
                    Reply(HttpReply("HTTP/1.1 200 OK",
                                    SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(stored)))));
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const Window hDescription = RealWindow(dlg.GetDlgItem(IDC_DESCRIPTION));
    const Window hLog = RealWindow(dlg.GetDlgItem(IDC_LOG));
    Win32Probe::Send(hDescription, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(L""));
    Win32Probe::Type(hDescription, L"Caf\u00E9 & <b>");

    Win32Probe::Click(RealWindow(dlg.GetDlgItem(IDC_MAP_PORT)));

    ASSERT_TRUE(Loop().RunUntil([&] { return Win32Probe::Text(hLog).find(L"External Address: ") != std::wstring::npos; },
                                10000));
    const std::vector<CString> adds = router.GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_NE(adds[0].str().find(">Caf\xC3\xA9 &amp; &lt;b&gt;</NewPortMappingDescription>"), std::string::npos);
    EXPECT_NE(Win32Probe::Text(hLog).find(L"\r\nDescription: Caf\u00E9 & <b>\r\n"), std::wstring::npos);
}
} // namespace
