// Writes a picture of the main dialog as it stands after start-up to the PNG file
// named on the command line, on whatever Qt platform is set (screenshot.sh: offscreen).
#include "app/gateway_dlg.h"
#include "app/resources.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_window_factory.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>

#include <arpa/inet.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    CQtEventLoop eventLoop;
    CQtWindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    AfxSetResourceHandle(&AppResources());
    // A typical home network, not the machine's own addresses.
    SocketTesting::SetHostEntry(std::vector<std::uint32_t>{::inet_addr("192.168.1.20")});

    int nResult = 1;
    {
        CGatewayDlg dlg;
        if (dlg.Create()) {
            QDialog* pWindow = static_cast<CQtDialogFrame*>(dlg.GetFrame())->Widget();
            QApplication::processEvents();
            nResult = pWindow->grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        }
    }
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}
