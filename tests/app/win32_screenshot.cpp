// The main dialog on Win32 after a "Get All Port Mappings" and a "Map My Port" run (the
// table holding the router's forwardings and the new one) against a scripted gateway, held
// open for the given seconds so that screenshot-windows.sh can take its picture. Run
// under Wine inside the run's private network (see scripts/wine-in-namespace.sh);
// without one the dialog shows as it starts.
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/event_loop.h"
#include "platform/win32/win32_window_factory.h"
#include "tests/support/fake_router.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"
#include "tests/support/ssdp_responder.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int nSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    Win32::InitializeControls();
    CPollEventLoop eventLoop;
    CWin32WindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    AfxSetResourceHandle(&AppResources());
    // A typical home network, not the machine's own addresses.
    SocketTesting::SetHostEntry(std::vector<std::uint32_t>{inet_addr("192.168.1.20")});
    EnterPrivateNetwork();
    if (!InPrivateNetwork())
        std::fprintf(stderr, "velmora_win32_screenshot: no private network: the log stays empty\n");
    {
        CFakeRouter router;
        InstallWellBehavedGateway(router);
        CSsdpResponder responder;
        responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
        CGatewayDlg dlg;
        if (dlg.Create() && InPrivateNetwork()) {
            SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_GET_ALL_MAPPINGS, BN_CLICKED));
            const HWND hLog = dlg.GetDlgItem(IDC_LOG);
            eventLoop.RunUntil([&] { return GetWindowText(hLog).str().find("End of List") != std::string::npos; }, 5000);
            SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_MAP_PORT, BN_CLICKED));
        }
        eventLoop.RunUntil([] { return false; }, nSeconds * 1000);
    }
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return 0;
}
