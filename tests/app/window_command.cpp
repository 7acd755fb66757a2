// One of the main dialog's commands run on whatever network it is started in, for the
// sandbox's router tests: ADDRESS chosen in the address box, PORT typed, the command's
// button pressed. Prints the log pane and the router's table, a line per row ("Row: ");
// exit 0 once
// the command has done its work. remove-row lists, selects the row of public port PORT,
// presses "Remove Selected" and answers yes to the question it may ask; it prints the
// table it chose from first ("Listed: ").
// Usage: velmora_window_command map|list|unmap|map-pinhole|unmap-pinhole|remove-row|remove-pinhole-row ADDRESS PORT
//        (on Qt's offscreen platform)
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/list_view.h"
#include "platform/qt/qt_main.h"
#include "tests/app/qt_wait.h"
#include "tests/app/qt_widget_of.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct WindowCommand {
    const char* pszName;
    int nButton;
    // The line that shows the command did its work, and the line it ends on.
    const char* pszDone;
    const char* pszLast;
};

constexpr WindowCommand kCommands[] = {
    {"map", IDC_MAP_PORT, "Device Port Mapping Complete!", "External Address: "},
    {"list", IDC_GET_ALL_MAPPINGS, "End of List", "End of List"},
    {"unmap", IDC_UNMAP_PORT, "Deleted the old port mapping.", "Deleted the old port mapping."},
    // With an IPv6 address chosen: a pinhole in the router's IPv6 firewall.
    {"map-pinhole", IDC_MAP_PORT, "Pinhole Opened (ID ", "Pinhole Opened (ID "},
    {"unmap-pinhole", IDC_UNMAP_PORT, "Pinhole Closed.", "Pinhole Closed."},
    {"remove-row", IDC_REMOVE_SELECTED, "Deleted the old port mapping.", "Deleted the old port mapping."},
    // The row of a pinhole this PC opened, which the listing names from the state file.
    {"remove-pinhole-row", IDC_REMOVE_SELECTED, "Pinhole Closed.", "Pinhole Closed."},
};

// The user who says yes.
class CAgreeingGatewayDlg : public CGatewayDlg {
protected:
    bool ConfirmRemoval(const CString& question) override
    {
        std::printf("Question: %s\n", question.GetString());
        return true;
    }
};

CListViewControl& Table(const CGatewayDlg& dlg)
{
    return *AfxListViewFromHandle(dlg.GetDlgItem(IDC_MAPPINGS));
}

// The row of the public port, in the order shown; -1 when the table has none.
int RowOfPublicPort(const CGatewayDlg& dlg, const char* pszPort)
{
    const std::vector<CListRow> rows = Table(dlg).GetRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].cells.empty() && rows[i].cells[0].strText == pszPort)
            return static_cast<int>(i);
    }
    return -1;
}

// Each row as "PREFIX: cell | cell | ...".
void PrintTable(const CGatewayDlg& dlg, const char* pszPrefix)
{
    for (const CListRow& row : Table(dlg).GetRows()) {
        std::string line = std::string(pszPrefix) + ":";
        for (std::size_t i = 0; i < row.cells.size(); ++i)
            line += (i == 0 ? " " : " | ") + row.cells[i].strText.str();
        std::printf("%s\n", line.c_str());
    }
}
constexpr int kCommandTimeoutMs = 10000;

const WindowCommand* FindCommand(const char* pszName)
{
    for (const WindowCommand& command : kCommands) {
        if (std::strcmp(command.pszName, pszName) == 0)
            return &command;
    }
    return nullptr;
}

int RunInWindow(const WindowCommand& command, const char* pszAddress, const char* pszPort)
{
    AfxSetResourceHandle(&AppResources());
    CAgreeingGatewayDlg dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "velmora_window_command: the main dialog did not open\n");
        return 1;
    }
    DrainQtEvents();
    if (dlg.SendDlgItemMessage(IDC_ADDRESS, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(pszAddress)) == CB_ERR) {
        std::fprintf(stderr, "velmora_window_command: the address box does not offer %s\n", pszAddress);
        return 1;
    }
    SetWindowText(dlg.GetDlgItem(IDC_PORT), pszPort);
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    const auto press = [&](int nButton) { qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(nButton)))->click(); };
    if (command.nButton == IDC_REMOVE_SELECTED) {
        press(IDC_GET_ALL_MAPPINGS);
        WaitFor([&] { return RowOfPublicPort(dlg, pszPort) >= 0; }, kCommandTimeoutMs);
        PrintTable(dlg, "Listed");
        if (RowOfPublicPort(dlg, pszPort) < 0) {
            std::fputs(pLog->toPlainText().toLocal8Bit().constData(), stdout);
            std::fprintf(stderr, "velmora_window_command: the table has no row of public port %s\n", pszPort);
            return 1;
        }
        Table(dlg).SelectRow(RowOfPublicPort(dlg, pszPort));
    }
    press(command.nButton);
    // A failure ends sooner than the timeout in most cases; the lines say which.
    WaitFor(
        [&] {
            const QString log = pLog->toPlainText();
            return log.contains(command.pszLast) || log.contains("Failed");
        },
        kCommandTimeoutMs);
    DrainQtEvents();
    const QString log = pLog->toPlainText();
    std::fputs(log.toLocal8Bit().constData(), stdout);
    PrintTable(dlg, "Row");
    return log.contains(command.pszDone) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const WindowCommand* pCommand = argc == 4 ? FindCommand(argv[1]) : nullptr;
    if (!pCommand) {
        std::fprintf(stderr,
                     "usage: velmora_window_command map|list|unmap|map-pinhole|unmap-pinhole|remove-row|remove-pinhole-row ADDRESS PORT\n");
        return 2;
    }
    return RunOnQt(argc, argv, [&] { return RunInWindow(*pCommand, argv[2], argv[3]); });
}
