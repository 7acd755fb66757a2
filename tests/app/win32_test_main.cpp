// The Win32 dialog tests' start: the message-queue loop carries socket events and
// timers, and the system's own dialogs stand behind ours (Wine's null graphics
// driver draws nothing, but every window and control is real).
#include "platform/event_loop.h"
#include "platform/win32/win32_window_factory.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EnterPrivateNetwork();
    Win32::InitializeControls();
    CPollEventLoop eventLoop;
    CWin32WindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    const int nResult = RUN_ALL_TESTS();
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}
