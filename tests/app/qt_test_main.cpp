// The Qt tests' start: a private network namespace first, then a QApplication on
// the offscreen platform unless told otherwise, with Qt carrying socket events and
// standing behind the dialogs.
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_window_factory.h"
#include "support/private_network.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EnterPrivateNetwork();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CQtEventLoop eventLoop;
    CQtWindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    const int nResult = RUN_ALL_TESTS();
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}
