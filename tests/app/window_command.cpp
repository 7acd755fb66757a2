// One of the main dialog's commands run on whatever network it is started in, for the
// sandbox's router tests: ADDRESS chosen in the address box, PORT typed, the command's
// button pressed. Prints the log pane; exit 0 once the command has done its work.
// Usage: velmora_window_command map|list|unmap|map-pinhole|unmap-pinhole ADDRESS PORT   (on Qt's offscreen platform)
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/qt/qt_main.h"
#include "tests/app/qt_wait.h"
#include "tests/app/qt_widget_of.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstring>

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
};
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
    CGatewayDlg dlg;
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
    qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(command.nButton)))->click();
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
    return log.contains(command.pszDone) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const WindowCommand* pCommand = argc == 4 ? FindCommand(argv[1]) : nullptr;
    if (!pCommand) {
        std::fprintf(stderr, "usage: velmora_window_command map|list|unmap|map-pinhole|unmap-pinhole ADDRESS PORT\n");
        return 2;
    }
    return RunOnQt(argc, argv, [&] { return RunInWindow(*pCommand, argv[2], argv[3]); });
}
