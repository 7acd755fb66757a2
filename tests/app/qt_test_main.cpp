// The Qt tests' start: a private network namespace where one can be had, the engine on
// loopback alone, a home of their own, then Qt as the platform, on the offscreen platform
// unless told otherwise.
#include "platform/qt/qt_main.h"
#include "tests/support/loopback_network.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_state_folder.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EnterPrivateNetwork();
    // Nothing the window keeps lands in the user's own folders.
    const CTempHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's commands reach only the scripted routers on 127.0.0.1, so they need no
    // namespace; the fixtures' sockets are made once Qt's loop is the current one.
    return RunOnQt(argc, argv, [] { return UseLoopbackNetwork() ? RUN_ALL_TESTS() : 1; });
}
