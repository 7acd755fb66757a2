// The Qt tests' start: a private network namespace first, a home of their own, then Qt as
// the platform, on the offscreen platform unless told otherwise.
#include "platform/qt/qt_main.h"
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
    return RunOnQt(argc, argv, [] { return RUN_ALL_TESTS(); });
}
