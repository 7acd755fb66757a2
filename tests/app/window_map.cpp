// The main dialog's "Map My Port" run on whatever network it is started in, for the
// sandbox's router tests: ADDRESS chosen in the address box, PORT typed, the button
// pressed. Prints the log pane; exit 0 once the mapping is complete.
// Usage: velmora_window_map ADDRESS PORT   (on Qt's offscreen platform, say)
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/qt/qt_main.h"
#include "qt_wait.h"
#include "qt_widget_of.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

#include <cstdio>

namespace {
constexpr char kMapped[] = "Device Port Mapping Complete!";
// The look-up of the external address ends a successful map.
constexpr char kLastLine[] = "External Address: ";
constexpr int kCommandTimeoutMs = 10000;

int MapInWindow(const char* pszAddress, const char* pszPort)
{
    AfxSetResourceHandle(&AppResources());
    CGatewayDlg dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "velmora_window_map: the main dialog did not open\n");
        return 1;
    }
    DrainQtEvents();
    if (dlg.SendDlgItemMessage(IDC_ADDRESS, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(pszAddress)) == CB_ERR) {
        std::fprintf(stderr, "velmora_window_map: the address box does not offer %s\n", pszAddress);
        return 1;
    }
    SetWindowText(dlg.GetDlgItem(IDC_PORT), pszPort);
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(IDC_MAP_PORT)))->click();
    const auto finished = [pLog] {
        const QString log = pLog->toPlainText();
        return log.contains(kLastLine) || log.contains("Failed");
    };
    WaitFor(finished, kCommandTimeoutMs);
    DrainQtEvents();
    const QString log = pLog->toPlainText();
    std::fputs(log.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    return log.contains(kMapped) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_window_map ADDRESS PORT\n");
        return 2;
    }
    return RunOnQt(argc, argv, [&] { return MapInWindow(argv[1], argv[2]); });
}
