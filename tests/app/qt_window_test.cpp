// The main dialog on Qt's offscreen platform: built from its template with every
// control in place, the log pane as its text grows, the dialog keys, the window menu
// with the About box, and a whole "Map My Port" against a scripted gateway in the
// test's own network.
#include "control/mapping_store.h"
#include "platform/clock.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_window_factory.h"
#include "platform/win_app.h"
#include "protocol/soap.h"
#include "tests/app/gateway_fixture.h"
#include "tests/app/qt_wait.h"
#include "tests/app/qt_widget_of.h"
#include "tests/platform/list_view_cases.h"
#include "tests/support/fake_router.h"
#include "tests/support/loopback_network.h"
#include "tests/support/private_network.h"
#include "protocol/ipv4_text.h"
#include "tests/support/router_replies.h"
#include "tests/support/scripted_router.h"
#include "tests/support/temp_state_folder.h"
#include "tests/support/ssdp_responder.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTableWidget>
#include <QTextLayout>
#include <QTimer>
#include <QtTest/QTest>

#include <ctime>

namespace {

class QtWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        AfxSetResourceHandle(&AppResources());
        SocketTesting::SetHostEntry(std::vector<std::uint32_t>{Address("203.0.113.5"), Address("192.168.0.7")});
        NetworkTesting::SetLocalAddressesV6(SampleAddressesV6());
        m_pDlg = std::make_unique<CRecordingGatewayDlg>();
    }
    void TearDown() override
    {
        m_pDlg.reset();
        SocketTesting::SetHostEntry(std::nullopt);
        NetworkTesting::SetLocalAddressesV6(std::nullopt);
        AfxSetResourceHandle(nullptr);
    }

    void Show()
    {
        // As the program runs it: dialogs without a parent are shown over the main window.
        m_app.m_pMainWnd = m_pDlg.get();
        ASSERT_TRUE(m_pDlg->Create());
        QApplication::setActiveWindow(Window());
    }
    QDialog* Window() const { return static_cast<CQtDialogFrame*>(m_pDlg->GetFrame())->Widget(); }
    template <class TWidget>
    TWidget* Item(int nId) const
    {
        return qobject_cast<TWidget*>(WidgetOf(m_pDlg->GetDlgItem(nId)));
    }
    QPlainTextEdit* LogPane() const { return Item<QPlainTextEdit>(IDC_LOG); }

    CWinApp m_app;
    std::unique_ptr<CRecordingGatewayDlg> m_pDlg;
};

TEST_F(QtWindowTest, BuildsEveryControlOfTheTemplateAtItsPlace)
{
    Show();
    const CDialogTemplate& dialogTemplate = *AfxFindDialogTemplate(IDD_GATEWAY_DIALOG);
    const CBaseUnits units = CWindowFactory::Current().BaseUnits(dialogTemplate);
    ASSERT_GT(units.cxChar, 0);
    const CRect client = MapDialogRect(CRect{0, 0, dialogTemplate.cx, dialogTemplate.cy}, units);
    EXPECT_EQ(Window()->size(), QSize(client.Width(), client.Height()));
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Velmora"));
    EXPECT_FALSE(Window()->windowIcon().isNull());
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The window grows from its template's size, and no smaller.
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Window()->minimumSize(), QSize(client.Width(), client.Height()));
    EXPECT_GT(Window()->maximumSize().height(), client.Height());

    const std::vector<HWND> handles = m_pDlg->GetItemHandles();
    ASSERT_EQ(handles.size(), dialogTemplate.items.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const CDialogItem& item = dialogTemplate.items[i];
        SCOPED_TRACE(item.pszText);
        QWidget* pWidget = WidgetOf(handles[i]);
        ASSERT_NE(pWidget, nullptr);
        EXPECT_EQ(pWidget->parentWidget(), Window());
        const CRect rect = MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy}, units);
        EXPECT_EQ(pWidget->pos(), QPoint(rect.left, rect.top));
        if (item.kind == ControlKind::Static && item.cy == 8) {
            EXPECT_GE(pWidget->width(), rect.Width());
            EXPECT_GE(pWidget->width(), pWidget->sizeHint().width());
        } else {
            EXPECT_EQ(pWidget->width(), rect.Width());
        }
        if (item.kind == ControlKind::ComboBox) {
            EXPECT_LE(pWidget->height(), rect.Height());
        } else {
            EXPECT_EQ(pWidget->height(), rect.Height());
        }
        EXPECT_TRUE(pWidget->isVisible());
        EXPECT_EQ(pWidget->isEnabled(), !(item.dwStyle & WS_DISABLED));
        // The status strip's text is the window's own from the start.
        if ((item.kind == ControlKind::Static || item.kind == ControlKind::GroupBox || item.kind == ControlKind::Button) &&
            item.nId != IDC_STATUS) {
            EXPECT_EQ(GetWindowText(handles[i]), item.pszText);
        }
    }
    EXPECT_NE(qobject_cast<QGroupBox*>(WidgetOf(handles[12])), nullptr);
    EXPECT_TRUE(qobject_cast<QLabel*>(WidgetOf(handles[13]))->wordWrap());
}

TEST_F(QtWindowTest, ControlsBehaveAsTheirStylesSay)
{
    Show();
    QPlainTextEdit* pLog = LogPane();
    ASSERT_NE(pLog, nullptr);
    EXPECT_TRUE(pLog->isReadOnly());
    EXPECT_EQ(pLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(pLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(pLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(QApplication::focusWidget(), pLog);

    for (int nId : {IDC_MAP_PORT, IDC_UNMAP_PORT, IDC_GET_ALL_MAPPINGS}) {
        EXPECT_FALSE(Item<QPushButton>(nId)->autoDefault());
        EXPECT_FALSE(Item<QPushButton>(nId)->isDefault());
    }

    QLineEdit* pPort = Item<QLineEdit>(IDC_PORT);
    pPort->clear();
    QTest::keyClicks(pPort, "12a345678");
    EXPECT_EQ(pPort->text(), QStringLiteral("12345"));
    EXPECT_EQ(Item<QLineEdit>(IDC_DESCRIPTION)->maxLength(), 259);
    EXPECT_EQ(Item<QLineEdit>(IDC_DESCRIPTION)->text(), QStringLiteral("Program Description Here"));

    QComboBox* pAddress = Item<QComboBox>(IDC_ADDRESS);
    EXPECT_TRUE(pAddress->isEditable());
    EXPECT_EQ(pAddress->lineEdit()->maxLength(), 45);
    EXPECT_EQ(pAddress->count(), 4);
    EXPECT_EQ(pAddress->currentText(), QStringLiteral("192.168.0.7"));
    // The line edit's limit cuts a chosen item too, so it must hold the longest address.
    pAddress->setCurrentIndex(3);
    EXPECT_EQ(pAddress->currentText().toStdString(), "2001:db8:85a3:0:1c2b:3d4e:5f60:7182");
    QTest::mouseClick(Item<QPushButton>(IDC_MAP_PORT), Qt::LeftButton);
    ASSERT_EQ(m_pDlg->m_calls.size(), 1u);
    EXPECT_EQ(m_pDlg->m_calls[0].strAddress, "2001:db8:85a3:0:1c2b:3d4e:5f60:7182");

    QRadioButton* pTcp = Item<QRadioButton>(IDC_TCP);
    QRadioButton* pUdp = Item<QRadioButton>(IDC_UDP);
    EXPECT_TRUE(pTcp->isChecked());
    QTest::mouseClick(pUdp, Qt::LeftButton);
    EXPECT_TRUE(pUdp->isChecked());
    EXPECT_FALSE(pTcp->isChecked());
    EXPECT_EQ(m_pDlg->IsDlgButtonChecked(IDC_TCP), BST_UNCHECKED);
}

// The pane has no horizontal scroll bar: a long explanation wraps onto the lines below,
// and a line of 80 characters, the width Velmora's own lines keep to, shows on one.
TEST_F(QtWindowTest, LogPaneWrapsLongLinesAndShowsEightyCharactersOnOne)
{
    Show();
    const HWND hLog = m_pDlg->GetDlgItem(IDC_LOG);
    const std::string strEighty = "An IPv6 PCP Mapping This PC Made Stays Open on Port 25565 UDP; UnMap It With IP:";
    ASSERT_EQ(strEighty.size(), 80u);
    const std::string strLong = "Warning: the router's own internet address is not public (double NAT or "
                                "carrier-grade NAT): this mapping alone does not make the port reachable.";
    SetWindowText(hLog, (strEighty + "\r\n" + strLong + "\r\n").c_str());
    QPlainTextEdit* pLog = LogPane();
    WaitFor([&] { return pLog->document()->blockCount() >= 2 && pLog->document()->lastBlock().isValid(); });
    QApplication::processEvents();
    EXPECT_EQ(pLog->horizontalScrollBar()->maximum(), 0);
    const QTextBlock eighty = pLog->document()->firstBlock();
    const QTextBlock longLine = eighty.next();
    ASSERT_NE(eighty.layout(), nullptr);
    ASSERT_NE(longLine.layout(), nullptr);
    EXPECT_GT(longLine.layout()->lineCount(), 1);
    EXPECT_EQ(eighty.layout()->lineCount(), 1);
}

// The log appends each line to the pane, or sets its whole text; either way the pane
// shows exactly that text, split into lines as the widget splits it when given all of it
// at once, by the end of the frame in which it was set.
TEST_F(QtWindowTest, LogPaneShowsExactlyTheTextSetWhetherItGrowsOrIsReplaced)
{
    Show();
    const HWND hLog = m_pDlg->GetDlgItem(IDC_LOG);
    enum How { Whole, Appended };
    const struct {
        How how;
        const char* pszText;  // the pane's whole text after the step
    } steps[] = {
        {Whole, "Starting UPNP Device Search...\r\n"},
        {Whole, "Starting UPNP Device Search...\r\nA Router Device Responded with UPNP URL...\r\nhttp://127.0.0.1:5000/x\r\n"},
        {Whole, "Starting UPNP Device Search...\r\nA Router Device Responded with UPNP URL...\r\nhttp://127.0.0.1:5000/x\r\n"},
        {Whole, "Starting UPNP Device Search...\r\n"},
        {Appended, "Starting UPNP Device Search...\r\nNo Router Devices found in UPNP Response.\r\n"},
        {Whole, "A line cut after its carriage return\r"},
        // The line feed that completes it: one line break, not two.
        {Whole, "A line cut after its carriage return\r\n"},
        {Appended, "A line cut after its carriage return\r\nA line with no end yet"},
        {Appended, "A line cut after its carriage return\r\nA line with no end yet, ended\r"},
        {Appended, "A line cut after its carriage return\r\nA line with no end yet, ended\r\n\r\n\tbytes \xe9\xff\r\n"},
        {Whole, ""},
        {Appended, "Starting UPNP Device Search...\r\n"},
        {Appended, "Starting UPNP Device Search...\r\nA Router Device Responded with UPNP URL...\r\n"},
    };
    CString strBefore;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pszText);
        const CString text(step.pszText);
        if (step.how == Whole) {
            SetWindowText(hLog, step.pszText);
        } else {
            ASSERT_EQ(text.Left(strBefore.GetLength()), strBefore);
            EXPECT_TRUE(AppendWindowText(hLog, text.Mid(strBefore.GetLength())));
        }
        strBefore = text;
        EXPECT_EQ(GetWindowText(hLog), text);
        QPlainTextEdit allAtOnce;
        allAtOnce.setPlainText(ToQString(text));
        WaitFor([&] { return LogPane()->toPlainText() == allAtOnce.toPlainText(); });
        EXPECT_EQ(LogPane()->toPlainText().toStdString(), allAtOnce.toPlainText().toStdString());
        EXPECT_EQ(LogPane()->document()->blockCount(), allAtOnce.document()->blockCount());
    }
}

TEST_F(QtWindowTest, LogPaneFollowsTheNewestLineUntilTheUserScrollsUp)
{
    Show();
    const HWND hLog = m_pDlg->GetDlgItem(IDC_LOG);
    QScrollBar* pScrollBar = LogPane()->verticalScrollBar();
    CString strLog;
    int nLines = 0;
    const auto logLines = [&](int nCount) {
        for (int i = 0; i < nCount; ++i) {
            CString line;
            line.Format("Sending Request for Next Port Map Entry... %d\r\n", ++nLines);
            strLog += line;
            SetWindowText(hLog, strLog);
        }
        EXPECT_TRUE(WaitFor([&] { return LogPane()->document()->blockCount() == nLines + 1; }));
    };

    logLines(100);
    ASSERT_GT(pScrollBar->maximum(), 0);
    EXPECT_EQ(pScrollBar->value(), pScrollBar->maximum());
    // The caret stays at the start, where setting a whole text leaves it.
    EXPECT_EQ(LogPane()->textCursor().position(), 0);

    pScrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int nReading = pScrollBar->value();
    logLines(20);
    EXPECT_EQ(pScrollBar->value(), nReading);
    EXPECT_LT(pScrollBar->value(), pScrollBar->maximum());

    // A line the user selected to copy stays selected, and in view, as more arrive.
    QTextCursor selection(LogPane()->document()->findBlockByNumber(2));
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    LogPane()->setTextCursor(selection);
    const int nSelectedAt = pScrollBar->value();
    logLines(20);
    EXPECT_EQ(LogPane()->textCursor().selectedText().toStdString(), "Sending Request for Next Port Map Entry... 3");
    EXPECT_EQ(pScrollBar->value(), nSelectedAt);

    pScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    const int nOldMaximum = pScrollBar->maximum();
    logLines(5);
    EXPECT_GT(pScrollBar->maximum(), nOldMaximum);
    EXPECT_EQ(pScrollBar->value(), pScrollBar->maximum());
    EXPECT_EQ(GetWindowText(hLog), strLog);
}

TEST_F(QtWindowTest, TabGoesThroughTheTabStopsInTemplateOrder)
{
    Show();
    std::vector<QWidget*> order;
    for (int i = 0; i < 10; ++i) {
        order.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The radio buttons have no tab stop, so Tab passes them by; the table and its button
    // come after the design's controls.
    const std::vector<QWidget*> expected{LogPane(),
                                         Item<QPushButton>(IDC_MAP_PORT),
                                         Item<QPushButton>(IDC_UNMAP_PORT),
                                         Item<QPushButton>(IDC_GET_ALL_MAPPINGS),
                                         Item<QComboBox>(IDC_ADDRESS),
                                         Item<QLineEdit>(IDC_PORT),
                                         Item<QLineEdit>(IDC_DESCRIPTION),
                                         Item<QTableWidget>(IDC_MAPPINGS),
                                         Item<QPushButton>(IDC_REMOVE_SELECTED),
                                         LogPane()};
    EXPECT_EQ(order, expected);
}

// Each key goes to the control that has the focus, as a user's key would.
TEST_F(QtWindowTest, EscapeAndEnterEndTheDialogUnlessEnterPressesAFocusedButton)
{
    const struct {
        int nFocus;
        Qt::Key key;
        INT_PTR nResult;
        std::size_t nCalls;
    } cases[] = {
        {IDC_LOG, Qt::Key_Escape, IDCANCEL, 0},
        {IDC_LOG, Qt::Key_Return, IDOK, 0},
        {IDC_PORT, Qt::Key_Return, IDOK, 0},
        {IDC_DESCRIPTION, Qt::Key_Enter, IDOK, 0},
        {IDC_PORT, Qt::Key_Escape, IDCANCEL, 0},
        // The router's table keeps the design's keys.
        {IDC_MAPPINGS, Qt::Key_Return, IDOK, 0},
        {IDC_MAPPINGS, Qt::Key_Escape, IDCANCEL, 0},
        // Enter on a focused push button presses it; Escape then ends the dialog.
        {IDC_MAP_PORT, Qt::Key_Return, IDCANCEL, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nFocus);
        CRecordingGatewayDlg dlg;
        QTimer::singleShot(0, [&] {
            QWidget* pFocus = WidgetOf(dlg.GetDlgItem(test.nFocus));
            pFocus->setFocus();
            QTest::keyClick(pFocus, test.key, test.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            if (static_cast<CQtDialogFrame*>(dlg.GetFrame())->Widget()->isVisible())
                QTest::keyClick(pFocus, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.DoModal(), test.nResult);
        EXPECT_EQ(dlg.m_calls.size(), test.nCalls);
    }
}

TEST_F(QtWindowTest, ClosingTheWindowIsCancel)
{
    CRecordingGatewayDlg dlg;
    QTimer::singleShot(0, [&] { static_cast<CQtDialogFrame*>(dlg.GetFrame())->Widget()->close(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

struct ShownMenu {
    QStringList texts;
    std::vector<bool> enabled;
};

// Reads the popup that is open and picks the entry with the given text (none: Escape).
void ReadAndChoose(ShownMenu& shown, const QString& choice)
{
    auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(pMenu, nullptr);
    for (QAction* pAction : pMenu->actions()) {
        shown.texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
        shown.enabled.push_back(pAction->isEnabled());
        if (pAction->text() == choice)
            pMenu->setActiveAction(pAction);
    }
    QTest::keyClick(pMenu, choice.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
}

TEST_F(QtWindowTest, RightClickOpensTheWindowMenuAndAboutOpensTheAboutBox)
{
    Show();
    ShownMenu shown;
    QStringList aboutTexts;
    bool bAboutModal = false;
    QTimer::singleShot(0, [&] {
        // The About box opens once the menu has closed; read it and close it with Enter.
        QTimer::singleShot(0, [&] {
            auto* pAbout = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(pAbout, nullptr);
            bAboutModal = pAbout != Window() && pAbout->parentWidget() == Window();
            aboutTexts << pAbout->windowTitle();
            for (QLabel* pLabel : pAbout->findChildren<QLabel*>())
                aboutTexts << pLabel->text();
            QTest::keyClick(pAbout, Qt::Key_Return);
        });
        ReadAndChoose(shown, QStringLiteral("&About..."));
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 20), Window()->mapToGlobal(QPoint(300, 20)));
    QApplication::sendEvent(Window(), &click);

    EXPECT_EQ(shown.texts, (QStringList{"&About...", "-", "&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4"}));
    EXPECT_EQ(shown.enabled, (std::vector<bool>{true, true, false, true, true, true, true}));
    EXPECT_TRUE(bAboutModal);
    EXPECT_TRUE(aboutTexts.contains("About..."));
    EXPECT_TRUE(aboutTexts.contains("Velmora 1.0"));
    EXPECT_TRUE(aboutTexts.filter("UPnP").size() == 1);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(GetWindowText(m_pDlg->GetDlgItem(IDC_PORT)), "8499");
}

TEST_F(QtWindowTest, AltSpaceOpensTheWindowMenuAndCloseEndsTheDialog)
{
    CRecordingGatewayDlg dlg;
    ShownMenu shown;
    QTimer::singleShot(0, [&] {
        QDialog* pWindow = static_cast<CQtDialogFrame*>(dlg.GetFrame())->Widget();
        QApplication::setActiveWindow(pWindow);
        QTimer::singleShot(0, [&] { ReadAndChoose(shown, QStringLiteral("&Close\tAlt+F4")); });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(shown.texts.size(), 7);
}

TEST_F(QtWindowTest, MapMyPortReachesTheGatewayAndTheLogShowsInThePane)
{
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    // The real control point, not the recording.
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    auto* pMap = qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_MAP_PORT)));

    QTest::mouseClick(pMap, Qt::LeftButton);

    ASSERT_TRUE(WaitFor([&] { return pLog->toPlainText().contains("External Address: "); }))
        << pLog->toPlainText().toStdString();
    const QString text = pLog->toPlainText();
    EXPECT_TRUE(text.startsWith("Starting UPNP Device Search...\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("A Router Device Responded with UPNP URL...\nhttp://" +
                              QString::fromLatin1(router.GetDeviceUrl().GetString())));
    EXPECT_TRUE(text.contains("Device Port Mapping Complete!\n"));
    // The description, the look before the delete, the delete, the add, the look-up, the address.
    ASSERT_EQ(router.GetRequests().size(), 6u);
    EXPECT_EQ(router.GetRequests()[3].strText,
              BuildAddPortMapping(SoapTarget{"/ctl/IPConn", "127.0.0.1", router.GetPort()}, 8499, true, "192.168.0.7",
                                  "Program Description Here", false));
}

// 718: the pane names the PC that holds the port, and the window's own way on.
TEST_F(QtWindowTest, APortAnotherPcHoldsIsNamedWithTheWindowsHint)
{
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    router.SetReply("AddPortMapping",
                    Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(718, "ConflictInMappingEntry"))));
    EntryValues holder;
    holder.pszClient = "192.168.0.23";
    router.SetReply("GetSpecificPortMappingEntry",
                    Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(holder)))));
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));

    QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_MAP_PORT))), Qt::LeftButton);

    ASSERT_TRUE(WaitFor([&] { return pLog->toPlainText().contains("Remove That PC"); })) << pLog->toPlainText().toStdString();
    EXPECT_TRUE(pLog->toPlainText().contains("Router Error 718 (ConflictInMappingEntry): The port is taken by another "
                                             "mapping, or the router maps ports only to the computer that asks; choose "
                                             "another port or this computer's own address.\n"
                                             "Requested Port Mapping Info (Waiting for Response)...\n"
                                             "Port 8499 Is Forwarded to 192.168.0.23 Already.\n"
                                             "Choose Another Port, or Remove That PC's Forwarding at the Router."))
        << pLog->toPlainText().toStdString();
}

// UnMap of a port the router forwards to another PC: nothing is removed until the user says
// Yes to the question; No leaves that PC's forwarding, Yes removes it at the same router.
TEST_F(QtWindowTest, UnmapOfAnotherPcsForwardingAsksFirst)
{
    for (const bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        CFakeRouter router;
        InstallWellBehavedGateway(router);
        router.HoldMapping(8499, true, "192.168.0.23");
        router.SetReply("DeletePortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"))));
        CSsdpResponder responder;
        responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
        CGatewayDlg dlg;
        ASSERT_TRUE(dlg.Create());
        const auto log = [&] { return GetWindowText(dlg.GetDlgItem(IDC_LOG)).str(); };
        // Stands in for the user: answers the question once it shows, as a modal box.
        QString question;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!pBox)
                return;
            question = pBox->text();
            pBox->button(bYes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answerer.start(10);

        QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_UNMAP_PORT))), Qt::LeftButton);

        ASSERT_TRUE(WaitFor([&] { return !question.isEmpty(); })) << log();
        EXPECT_EQ(question.toStdString(),
                  "Port 8499 TCP is forwarded to 192.168.0.23, another PC. Remove it?");
        if (bYes) {
            ASSERT_TRUE(WaitFor([&] { return log().find("Deleted the old port mapping.\r\n") != std::string::npos; }))
                << log();
            EXPECT_NE(log().find("Port 8499 Is Forwarded to 192.168.0.23; Removing It as Asked.\r\n"), std::string::npos)
                << log();
            EXPECT_EQ(router.GetRequests("DeletePortMapping").size(), 1u);
            EXPECT_FALSE(router.HoldsMapping(8499, true));
        } else {
            DrainQtEvents();
            EXPECT_TRUE(router.GetRequests("DeletePortMapping").empty());
            EXPECT_TRUE(router.HoldsMapping(8499, true));
            const std::string last = "Port 8499 Is Forwarded to 192.168.0.23 Already.\r\n";
            EXPECT_EQ(log().rfind(last), log().size() - last.size()) << log();
        }
    }
}

TEST_F(QtWindowTest, TypedTextGoesOutAsUtf8AndRepliesShowDecoded)
{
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
    auto* pDescription = qobject_cast<QLineEdit*>(WidgetOf(dlg.GetDlgItem(IDC_DESCRIPTION)));
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    pDescription->clear();
    // keyClicks knows only ASCII keys; a key that types "é" carries it as its text.
    for (const QChar ch : QString::fromUtf8("Caf\xC3\xA9 & <b>"))
        QTest::sendKeyEvent(QTest::Click, pDescription, Qt::Key_unknown, QString(ch), Qt::NoModifier);

    QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_MAP_PORT))), Qt::LeftButton);

    ASSERT_TRUE(WaitFor([&] { return pLog->toPlainText().contains("External Address: "); }))
        << pLog->toPlainText().toStdString();
    const std::vector<CString> adds = router.GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_NE(adds[0].str().find(">Caf\xC3\xA9 &amp; &lt;b&gt;</NewPortMappingDescription>"), std::string::npos);
    EXPECT_TRUE(pLog->toPlainText().contains(QString::fromUtf8("\nDescription: Caf\xC3\xA9 & <b>\n")))
        << pLog->toPlainText().toStdString();
}

TEST_F(QtWindowTest, AsciiTypedTextIsPassedOnByteForByte)
{
    Show();
    auto* pDescription = Item<QLineEdit>(IDC_DESCRIPTION);
    pDescription->clear();
    QTest::keyClicks(pDescription, QStringLiteral("Tom & Jerry <2>"));

    QTest::mouseClick(Item<QPushButton>(IDC_MAP_PORT), Qt::LeftButton);

    ASSERT_EQ(m_pDlg->m_calls.size(), 1u);
    EXPECT_EQ(m_pDlg->m_calls[0].strDescription, "Tom & Jerry <2>");
}

TEST_F(QtWindowTest, TheTableIsAQtTableThatSortsAndSelectsAsEveryFrontEndsList)
{
    Show();
    auto* pTable = Item<QTableWidget>(IDC_MAPPINGS);
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(pTable->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(pTable->editTriggers(), QAbstractItemView::NoEditTriggers);
    ExpectListViewBehaviour(*AfxListViewFromHandle(m_pDlg->GetDlgItem(IDC_MAPPINGS)));

    // A click on a column's title is a user's sort.
    AfxListViewFromHandle(m_pDlg->GetDlgItem(IDC_MAPPINGS))
        ->SetRows({{{{"8080", 8080}}, 1}, {{{"443", 443}}, 2}, {{{"25565", 25565}}, 3}});
    QHeaderView* pHeader = pTable->horizontalHeader();
    QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(pHeader->sectionViewportPosition(0) + 5, pHeader->height() / 2));
    EXPECT_EQ(pTable->item(0, 0)->text(), QStringLiteral("443"));
    EXPECT_EQ(pTable->item(2, 0)->text(), QStringLiteral("25565"));
}

// Room beyond the template's size goes to the log pane and the table; the design's other
// controls stay where they are.
TEST_F(QtWindowTest, TheLogPaneAndTheTableTakeTheRoomOfALargerWindow)
{
    Show();
    const QSize start = Window()->size();
    const QRect log = LogPane()->geometry();
    const QRect table = Item<QTableWidget>(IDC_MAPPINGS)->geometry();
    const QRect remove = Item<QPushButton>(IDC_REMOVE_SELECTED)->geometry();
    const QRect map = Item<QPushButton>(IDC_MAP_PORT)->geometry();
    const QRect port = Item<QLineEdit>(IDC_PORT)->geometry();
    const QRect status = Item<QLabel>(IDC_STATUS)->geometry();

    Window()->resize(start.width() + 100, start.height() + 201);
    QApplication::processEvents();

    EXPECT_EQ(LogPane()->geometry(), QRect(log.topLeft(), QSize(log.width() + 100, log.height() + 100)));
    EXPECT_EQ(Item<QPushButton>(IDC_REMOVE_SELECTED)->geometry(), remove.translated(0, 100));
    EXPECT_EQ(Item<QTableWidget>(IDC_MAPPINGS)->geometry(),
              QRect(table.topLeft() + QPoint(0, 100), QSize(table.width() + 100, table.height() + 101)));
    EXPECT_EQ(Item<QPushButton>(IDC_MAP_PORT)->geometry(), map);
    EXPECT_EQ(Item<QLineEdit>(IDC_PORT)->geometry(), port);
    EXPECT_EQ(Item<QLabel>(IDC_STATUS)->geometry().top(), status.top() + 201);

    // Back to the template's size, everything is where the template put it.
    Window()->resize(start);
    QApplication::processEvents();
    EXPECT_EQ(LogPane()->geometry(), log);
    EXPECT_EQ(Item<QTableWidget>(IDC_MAPPINGS)->geometry(), table);
}

// The real control point against the scripted router: the window asks before removing what
// is not its own, and the test answers.
class CAnsweringGatewayDlg : public CGatewayDlg {
public:
    std::vector<CString> m_questions;
    bool m_bAnswer = false;

protected:
    bool ConfirmRemoval(const CString& question) override
    {
        m_questions.push_back(question);
        return m_bAnswer;
    }
};

std::vector<std::vector<std::string>> TableTexts(QTableWidget* pTable)
{
    std::vector<std::vector<std::string>> rows;
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow) {
        std::vector<std::string> cells;
        for (int nColumn = 0; nColumn < pTable->columnCount(); ++nColumn)
            cells.push_back(pTable->item(nRow, nColumn)->text().toStdString());
        rows.push_back(cells);
    }
    return rows;
}

class QtTableTest : public QtWindowTest {
protected:
    void SetUp() override
    {
        QtWindowTest::SetUp();
        InstallWellBehavedGateway(m_router);
        EntryValues mine;
        mine.pszClient = "192.168.0.7";
        mine.pszPort = "25565";
        mine.pszExternalPort = "25570";
        mine.pszProtocol = "UDP";
        mine.pszLease = "7200";
        mine.pszDescription = "Game";
        m_router.SetReply("GetGenericPortMappingEntry", 2,
                          Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(mine)))));
        m_router.SetReply("DeletePortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"))));
        m_responder.AddAnswer(SsdpAnswer(m_router.GetDeviceUrl()));
        ASSERT_TRUE(m_dlg.Create());
        m_pTable = qobject_cast<QTableWidget*>(WidgetOf(m_dlg.GetDlgItem(IDC_MAPPINGS)));
        m_pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(m_dlg.GetDlgItem(IDC_LOG)));
    }

    void Press(int nId) { QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(m_dlg.GetDlgItem(nId))), Qt::LeftButton); }
    bool WaitForLine(const char* pszLine)
    {
        return WaitFor([&] { return m_pLog->toPlainText().contains(QString::fromLatin1(pszLine)); });
    }
    void List()
    {
        Press(IDC_GET_ALL_MAPPINGS);
        ASSERT_TRUE(WaitForLine("End of List")) << m_pLog->toPlainText().toStdString();
        ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == 3; }));
    }
    std::vector<CString> Deletes() const { return m_router.GetRequests("DeletePortMapping"); }

    CFakeRouter m_router;
    CSsdpResponder m_responder;
    CAnsweringGatewayDlg m_dlg;
    QTableWidget* m_pTable = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
};

TEST_F(QtTableTest, GetAllPortMappingsFillsTheTableWithThisPcsRowsMarked)
{
    QStringList titles;
    for (int i = 0; i < m_pTable->columnCount(); ++i)
        titles << m_pTable->horizontalHeaderItem(i)->text();
    EXPECT_EQ(titles, (QStringList{"Public Port", "Protocol", "To", "Description", "Lease Left", "Enabled"}));

    List();
    const std::vector<std::vector<std::string>> expected{
        {"8499", "TCP", "192.168.1.20:8499", "Program Description Here", "permanent", "Yes"},
        {"3074", "UDP", "192.168.1.30:3074", "Console", "1 hour", "No"},
        {"25570", "UDP", "192.168.0.7:25565 (this PC)", "Game", "2 hours", "Yes"},
    };
    EXPECT_EQ(TableTexts(m_pTable), expected);
    // The design's report lines stay in the log, entry by entry.
    EXPECT_TRUE(m_pLog->toPlainText().contains("Device Response For Mapping At Index[2]..."));

    // By lease: the permanent one lasts longest.
    AfxListViewFromHandle(m_dlg.GetDlgItem(IDC_MAPPINGS))->ClickColumn(4);
    EXPECT_EQ(TableTexts(m_pTable)[0][0], "3074");
    EXPECT_EQ(TableTexts(m_pTable)[2][0], "8499");
}

TEST_F(QtTableTest, RemoveSelectedAsksFirstForAnotherPcsOrProgramsForwardingAndUnmapsItsPublicPort)
{
    List();
    // Nothing selected: nothing to remove.
    Press(IDC_REMOVE_SELECTED);
    EXPECT_TRUE(m_dlg.m_questions.empty());

    const struct {
        const char* pszPublicPort; // of the row selected
        bool bAnswer;
        const char* pszQuestion;
        const char* pszDelete; // the public port and protocol the delete names; null: none sent
    } cases[] = {
        {"3074", false, "Port 3074 UDP is forwarded to 192.168.1.30, another PC. Remove it?", nullptr},
        // The router's look-up names another PC for every port: the user's yes removes it all the same.
        {"3074", true, "Port 3074 UDP is forwarded to 192.168.1.30, another PC. Remove it?", ">3074</NewExternalPort>"},
        {"25570", false, "Port 25570 UDP is forwarded to this PC by another program (\"Game\"). Remove it?", nullptr},
        {"25570", true, "Port 25570 UDP is forwarded to this PC by another program (\"Game\"). Remove it?",
         ">25570</NewExternalPort>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszQuestion);
        m_dlg.m_questions.clear();
        m_dlg.m_bAnswer = test.bAnswer;
        const std::size_t nDeletes = Deletes().size();
        const std::vector<std::vector<std::string>> rows = TableTexts(m_pTable);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& cells) { return cells[0] == test.pszPublicPort; });
        ASSERT_NE(row, rows.end());
        m_pTable->selectRow(static_cast<int>(row - rows.begin()));
        Press(IDC_REMOVE_SELECTED);
        ASSERT_EQ(m_dlg.m_questions.size(), 1u);
        EXPECT_EQ(m_dlg.m_questions[0], test.pszQuestion);
        if (!test.pszDelete) {
            EXPECT_EQ(Deletes().size(), nDeletes);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return Deletes().size() == nDeletes + 1; }));
        EXPECT_NE(Deletes().back().str().find(test.pszDelete), std::string::npos) << Deletes().back().str();
        // Once the router removed it, its row goes.
        const int nRows = m_pTable->rowCount();
        ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == nRows - 1; })) << m_pLog->toPlainText().toStdString();
    }
    EXPECT_EQ(TableTexts(m_pTable), (std::vector<std::vector<std::string>>{
                                        {"8499", "TCP", "192.168.1.20:8499", "Program Description Here", "permanent", "Yes"}}));
}

TEST_F(QtTableTest, TheStatusStripSaysWhatRunsTheRouterItsAddressAndWhatTheWindowKeeps)
{
    auto* pStatus = qobject_cast<QLabel*>(WidgetOf(m_dlg.GetDlgItem(IDC_STATUS)));
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->text().toStdString(), "No router found yet.");
    const std::string router = "Router: FakeGateway 1.0 at 127.0.0.1:" + std::to_string(m_router.GetPort());

    Press(IDC_GET_ALL_MAPPINGS);
    EXPECT_EQ(pStatus->text().toStdString(), "Working... No router found yet.");
    ASSERT_TRUE(WaitForLine("End of List"));
    ASSERT_TRUE(WaitFor([&] { return !pStatus->text().startsWith("Working"); }));
    EXPECT_EQ(pStatus->text().toStdString(), router + ".");

    // A map tells the external address, which the next listing keeps; a lease of an hour
    // is kept while the window is open.
    m_router.SetReply("AddPortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"))));
    EntryValues mine;
    mine.pszClient = "192.168.0.7";
    mine.pszLease = "3600";
    m_router.SetReply("GetSpecificPortMappingEntry",
                      Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(mine)))));
    m_router.SetReply("GetExternalIPAddress", Reply(ExternalAddressReply("100.64.0.9")));
    // Renewed at half the lease: in half an hour, as the local clock reads it.
    const auto localTime = [](std::chrono::system_clock::time_point at) {
        const std::time_t nAt = std::chrono::system_clock::to_time_t(at);
        char szTime[16] = {};
        std::strftime(szTime, sizeof szTime, "%H:%M", std::localtime(&nAt));
        return std::string(szTime);
    };
    const std::string kept = router + ". External address: 100.64.0.9 (not public: behind carrier-grade NAT). "
                                      "Keeping 8499/TCP (renews ";
    const auto before = WallNow() + std::chrono::minutes(30);
    Press(IDC_MAP_PORT);
    ASSERT_TRUE(WaitFor([&] { return !pStatus->text().startsWith("Working"); }));
    const std::string after = pStatus->text().toStdString();
    const std::string open = ") while this window is open.";
    EXPECT_TRUE(after == kept + localTime(before) + open ||
                after == kept + localTime(WallNow() + std::chrono::minutes(30)) + open)
        << after;
    Press(IDC_GET_ALL_MAPPINGS);
    ASSERT_TRUE(WaitForLine("End of List"));
    ASSERT_TRUE(WaitFor([&] { return !pStatus->text().startsWith("Working"); }));
    EXPECT_EQ(pStatus->text().toStdString(), after);

    // The address's kind, as velmora-cli check tells it.
    const struct {
        const char* pszAddress;
        const char* pszKind;
    } kinds[] = {
        {"192.168.100.1", "192.168.100.1 (not public: behind double NAT)."},
        {"198.51.100.20", "198.51.100.20 (public)."},
    };
    for (const auto& kind : kinds) {
        m_router.SetReply("GetExternalIPAddress", Reply(ExternalAddressReply(kind.pszAddress)));
        Press(IDC_MAP_PORT);
        ASSERT_TRUE(WaitFor([&] { return !pStatus->text().startsWith("Working"); }));
        EXPECT_TRUE(pStatus->text().contains(QString(". External address: ") + kind.pszKind)) << pStatus->text().toStdString();
    }
}

// A gateway that speaks PCP alone and maps what it is asked, for two hours.
std::vector<GatewayReply> PcpGateway(const Bytes& request)
{
    constexpr std::uint32_t kEpoch = 1200;
    if (IsPcpAnnounce(request))
        return {{PcpReplyTo(request, 0, 0, kEpoch)}};
    if (IsPcpMap(request))
        return {{PcpReplyTo(request, 0, U32At(request, 4) == 0 ? 0 : 7200, kEpoch, U16At(request, 40), 0xCB007105)}};
    return {};
}

// PCP lists nothing back: the table holds what this PC made at the gateway, from the state
// file, and the strip names the gateway.
TEST_F(QtWindowTest, AtAPcpGatewayTheTableHoldsTheMappingsThisPcMadeThere)
{
    const CTempStateFolder stateFolder;
    SetLoopbackLan();
    CScriptedRouter router;
    router.Ssdp().ClearAnswers();
    router.Pcp().SetScript(PcpGateway);
    {
        CGatewayDlg mapping;
        ASSERT_TRUE(mapping.Create());
        auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(mapping.GetDlgItem(IDC_LOG)));
        SetWindowText(mapping.GetDlgItem(IDC_ADDRESS), "127.0.0.1");
        QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(mapping.GetDlgItem(IDC_MAP_PORT))), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return mapping.GetFrame() && router.Pcp().PcpMapRequests().size() == 1 &&
                                         !GetWindowText(mapping.GetDlgItem(IDC_STATUS)).str().starts_with("Working"); },
                            10000))
            << pLog->toPlainText().toStdString();
    }
    // Another window, as after a restart of the program: the state file still knows it.
    CGatewayDlg dlg;
    ASSERT_TRUE(dlg.Create());
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    auto* pTable = qobject_cast<QTableWidget*>(WidgetOf(dlg.GetDlgItem(IDC_MAPPINGS)));
    QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_GET_ALL_MAPPINGS))), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return pTable->rowCount() == 1; }, 10000)) << pLog->toPlainText().toStdString();
    std::vector<std::vector<std::string>> rows = TableTexts(pTable);
    ASSERT_EQ(rows[0].size(), 6u);
    // The lease left, counted from the grant: two hours, or a second less.
    EXPECT_TRUE(rows[0][4] == "2 hours" || rows[0][4] == "1 hour 59 minutes") << rows[0][4];
    rows[0][4].clear();
    EXPECT_EQ(rows[0], (std::vector<std::string>{"8499", "TCP", "127.0.0.1:8499", "", "", "Yes"}));
    EXPECT_EQ(GetWindowText(dlg.GetDlgItem(IDC_STATUS)), "Gateway: 127.0.0.1 (PCP).");
    NetworkTesting::SetSearchNetworks(std::nullopt);
}

// No router and no gateway answers: the command ends after its wait with the reason, as the
// terminal's does, instead of waiting for ever after its hint.
TEST_F(QtWindowTest, ACommandThatFindsNoRouterEndsAfterItsWait)
{
    class CShortWaitDlg : public CGatewayDlg {
    public:
        CShortWaitDlg() { m_nRouterWaitMs = 300; }
    };
    CShortWaitDlg dlg;
    ASSERT_TRUE(dlg.Create());
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    auto* pStatus = qobject_cast<QLabel*>(WidgetOf(dlg.GetDlgItem(IDC_STATUS)));
    QTest::mouseClick(qobject_cast<QPushButton*>(WidgetOf(dlg.GetDlgItem(IDC_GET_ALL_MAPPINGS))), Qt::LeftButton);
    EXPECT_TRUE(pStatus->text().startsWith("Working... "));

    ASSERT_TRUE(WaitFor([&] { return pLog->toPlainText().contains("No router answered within 10 seconds."); }, 5000))
        << pLog->toPlainText().toStdString();
    EXPECT_TRUE(pLog->toPlainText().startsWith("Starting UPNP Device Search...\n"));
    EXPECT_TRUE(pLog->toPlainText().endsWith("No router answered within 10 seconds.\n")) << pLog->toPlainText().toStdString();
    EXPECT_EQ(pStatus->text().toStdString(), "No router found yet.");
}

// Each kept forwarding is named with its own next renewal, the soonest first, and beyond
// three the strip counts the rest; a removed one is no longer named.
TEST_F(QtTableTest, TheStatusStripNamesEachKeptForwardingWithItsNextRenewal)
{
    auto* pStatus = qobject_cast<QLabel*>(WidgetOf(m_dlg.GetDlgItem(IDC_STATUS)));
    ASSERT_NE(pStatus, nullptr);
    m_router.SetReply("AddPortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"))));
    const struct {
        const char* pszPort;
        bool bTcp;
        const char* pszLease; // renewed at half of it
    } maps[] = {
        {"8499", true, "7200"}, {"27015", false, "3600"}, {"8500", true, "14400"}, {"8501", true, "28800"}, {"8502", false, "57600"},
    };
    const auto start = WallNow();
    for (const auto& map : maps) {
        SCOPED_TRACE(map.pszPort);
        EntryValues mine;
        mine.pszClient = "192.168.0.7";
        mine.pszLease = map.pszLease;
        m_router.SetReply("GetSpecificPortMappingEntry", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry",
                                                                                                              EntryArguments(mine)))));
        SetWindowText(m_dlg.GetDlgItem(IDC_PORT), map.pszPort);
        qobject_cast<QRadioButton*>(WidgetOf(m_dlg.GetDlgItem(map.bTcp ? IDC_TCP : IDC_UDP)))->setChecked(true);
        const std::size_t nAdds = m_router.GetRequests("AddPortMapping").size();
        Press(IDC_MAP_PORT);
        ASSERT_TRUE(WaitFor([&] { return m_router.GetRequests("AddPortMapping").size() == nAdds + 1 &&
                                         !pStatus->text().startsWith("Working"); }))
            << m_pLog->toPlainText().toStdString();
    }
    const auto localTime = [](std::chrono::system_clock::time_point at) {
        const std::time_t nAt = std::chrono::system_clock::to_time_t(at);
        char szTime[16] = {};
        std::strftime(szTime, sizeof szTime, "%H:%M", std::localtime(&nAt));
        return std::string(szTime);
    };
    const auto expected = [&](std::chrono::system_clock::time_point at) {
        using std::chrono::minutes;
        return "Keeping 27015/UDP (renews " + localTime(at + minutes(30)) + "), 8499/TCP (renews " + localTime(at + minutes(60)) +
               "), 8500/TCP (renews " + localTime(at + minutes(120)) + ") and 2 more while this window is open.";
    };
    const std::string status = pStatus->text().toStdString();
    const auto ends = [&](const std::string& tail) { return status.ends_with(". " + tail); };
    EXPECT_TRUE(ends(expected(start)) || ends(expected(WallNow()))) << status;

    // The soonest removed: the next one takes its place, and one more is counted.
    const std::vector<std::vector<std::string>> rows = TableTexts(m_pTable);
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& cells) { return cells[0] == "27015"; });
    ASSERT_NE(row, rows.end());
    m_pTable->selectRow(static_cast<int>(row - rows.begin()));
    Press(IDC_REMOVE_SELECTED);
    ASSERT_TRUE(WaitFor([&] { return !pStatus->text().contains("27015/UDP") && !pStatus->text().startsWith("Working"); }))
        << pStatus->text().toStdString();
    EXPECT_TRUE(m_dlg.m_questions.empty());
    const std::string after = pStatus->text().toStdString();
    EXPECT_NE(after.find("Keeping 8499/TCP (renews "), std::string::npos) << after;
    EXPECT_NE(after.find("), 8501/TCP (renews "), std::string::npos) << after;
    EXPECT_TRUE(after.ends_with(") and 1 more while this window is open.")) << after;
}

// The firewall lists no pinholes: those this PC opened come from the state file as rows of
// their own, and Remove Selected closes one by its ID, leaving the IPv4 forwarding of the
// same port; one for an address this PC no longer has asks first.
TEST_F(QtTableTest, ThePinholesThisPcOpenedAreRowsThatRemoveSelectedCloses)
{
    const CTempStateFolder stateFolder;
    // The box holds this PC's sample addresses from the window's start; the requests go out
    // from the address the system picks, as none of them is this machine's.
    NetworkTesting::SetLocalAddressesV6(std::vector<LocalAddressV6>{});
    CFakeRouter router6("::1");
    router6.SetReply("DeletePinhole", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePinhole"))));
    CString url;
    url.Format("http://[::1]:%u/ctl/IP6FCtl", router6.GetPort());
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
    {
        CMappingStore store(MappingStorePath());
        store.Load(nNow);
        store.AddPinhole(PinholeRecord{url.str(), "2001:db8:85a3:0:1c2b:3d4e:5f60:7182", 8499, true, 7, nNow + 7200});
        store.AddPinhole(PinholeRecord{url.str(), "2001:db8::99", 27015, false, 8, nNow + 3 * 3600});
        ASSERT_TRUE(store.Save(nNow));
    }
    Press(IDC_GET_ALL_MAPPINGS);
    ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == 5; })) << m_pLog->toPlainText().toStdString();
    std::vector<std::vector<std::string>> rows = TableTexts(m_pTable);
    // The lease left, counted from now: the whole of it, or a second less.
    for (std::vector<std::string>& row : rows) {
        if (row[4] == "1 hour 59 minutes")
            row[4] = "2 hours";
        if (row[4] == "2 hours 59 minutes")
            row[4] = "3 hours";
    }
    const std::vector<std::vector<std::string>> expected{
        {"8499", "TCP", "192.168.1.20:8499", "Program Description Here", "permanent", "Yes"},
        {"3074", "UDP", "192.168.1.30:3074", "Console", "1 hour", "No"},
        {"25570", "UDP", "192.168.0.7:25565 (this PC)", "Game", "2 hours", "Yes"},
        {"8499", "TCP", "[2001:db8:85a3:0:1c2b:3d4e:5f60:7182]:8499 (this PC)", "IPv6 pinhole", "2 hours", "Yes"},
        {"27015", "UDP", "[2001:db8::99]:27015", "IPv6 pinhole", "3 hours", "Yes"},
    };
    EXPECT_EQ(rows, expected);

    // This PC's pinhole: closed without a question, by its ID, at the router it was opened at.
    m_pTable->selectRow(3);
    Press(IDC_REMOVE_SELECTED);
    EXPECT_TRUE(m_dlg.m_questions.empty());
    ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == 4; })) << m_pLog->toPlainText().toStdString();
    const std::vector<CString> deletes = router6.GetRequests("DeletePinhole");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].str().find(">7</UniqueID>"), std::string::npos) << deletes[0].str();
    EXPECT_TRUE(Deletes().empty());
    EXPECT_TRUE(WaitForLine("Pinhole Closed.")) << m_pLog->toPlainText().toStdString();
    rows = TableTexts(m_pTable);
    EXPECT_EQ(rows[0], expected[0]);
    EXPECT_EQ(rows[3][2], "[2001:db8::99]:27015");

    // For an address this PC no longer has: asked first, and a no keeps it.
    m_dlg.m_bAnswer = false;
    m_pTable->selectRow(3);
    Press(IDC_REMOVE_SELECTED);
    ASSERT_EQ(m_dlg.m_questions.size(), 1u);
    EXPECT_EQ(m_dlg.m_questions[0], "Port 27015 UDP is forwarded to 2001:db8::99, another PC. Remove it?");
    EXPECT_EQ(router6.GetRequests("DeletePinhole").size(), 1u);
    EXPECT_EQ(m_pTable->rowCount(), 4);
}

TEST_F(QtTableTest, AMapAddsItsRowAndThatRowIsRemovedWithoutAQuestion)
{
    EntryValues mine;
    mine.pszClient = "192.168.0.7";
    m_router.SetReply("GetSpecificPortMappingEntry",
                      Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(mine)))));
    List();
    Press(IDC_MAP_PORT);
    // The router's row for port 8499 TCP was another PC's; the map replaced it.
    const std::vector<std::string> made{"8499", "TCP", "192.168.0.7:8499 (this PC)", "Program Description Here",
                                        "permanent", "Yes"};
    ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == 3 && TableTexts(m_pTable)[2] == made; }))
        << m_pLog->toPlainText().toStdString();
    EXPECT_EQ(TableTexts(m_pTable)[0][0], "3074");

    const std::size_t nDeletes = Deletes().size();
    m_pTable->selectRow(2);
    Press(IDC_REMOVE_SELECTED);
    EXPECT_TRUE(m_dlg.m_questions.empty());
    ASSERT_TRUE(WaitFor([&] { return m_pTable->rowCount() == 2; })) << m_pLog->toPlainText().toStdString();
    ASSERT_EQ(Deletes().size(), nDeletes + 1);
    EXPECT_NE(Deletes().back().str().find(">8499</NewExternalPort>"), std::string::npos);
    EXPECT_NE(Deletes().back().str().find(">TCP</NewProtocol>"), std::string::npos);
}

} // namespace
