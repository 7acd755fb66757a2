#include "platform/win32/win32_main.h"

#include "platform/event_loop.h"
#include "platform/win_app.h"
#include "platform/win32/win32_window_factory.h"

int AfxWin32WinMain()
{
    Win32::InitializeControls();
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_strAppName.IsEmpty())
        pApp->m_strAppName = Win32::ModuleBaseName();

    CPollEventLoop eventLoop;
    CWin32WindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    const int nResult = AfxWinMain();
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}
