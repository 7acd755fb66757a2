// Writes a picture of the main dialog after a "Get All Port Mappings" and a "Map My Port"
// run (the table holding the router's forwardings and the new one) to the PNG file named
// on the command line, on whatever Qt platform is set (screenshot.sh: offscreen). The
// run goes to a scripted gateway inside a network namespace of the program's own, so
// it needs root; without one the picture shows the dialog as it starts.
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/qt/qt_main.h"
#include "platform/qt/qt_window_factory.h"
#include "tests/app/qt_wait.h"
#include "tests/app/qt_widget_of.h"
#include "tests/support/fake_router.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"
#include "tests/support/ssdp_responder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPlainTextEdit>

#include <arpa/inet.h>

#include <cstdio>

namespace {
int WriteScreenshot(const char* pszFile)
{
    // After Qt has reached its display, which a namespace of its own would hide.
    EnterPrivateNetwork();
    if (!InPrivateNetwork())
        std::fprintf(stderr, "velmora_screenshot: no private network (not root?): the log stays empty\n");
    AfxSetResourceHandle(&AppResources());
    // A typical home network, not the machine's own addresses.
    SocketTesting::SetHostEntry(std::vector<std::uint32_t>{::inet_addr("192.168.1.20")});

    CFakeRouter router;
    InstallWellBehavedGateway(router);
    CSsdpResponder responder;
    responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
    CGatewayDlg dlg;
    if (!dlg.Create())
        return 1;
    QDialog* pWindow = static_cast<CQtDialogFrame*>(dlg.GetFrame())->Widget();
    QApplication::processEvents();
    if (InPrivateNetwork()) {
        auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
        const auto press = [&](int nId) { qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(nId)))->click(); };
        press(IDC_GET_ALL_MAPPINGS);
        WaitFor([&] { return pLog->toPlainText().contains("End of List"); });
        DrainQtEvents();
        press(IDC_MAP_PORT);
        WaitFor([&] { return pLog->toPlainText().contains("External Address: "); });
        DrainQtEvents();
    }
    return pWindow->grab().save(QString::fromLocal8Bit(pszFile), "PNG") ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_screenshot OUTPUT.png\n");
        return 2;
    }
    return RunOnQt(argc, argv, [&] { return WriteScreenshot(argv[1]); });
}
