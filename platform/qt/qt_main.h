// Runs the application object on Qt: Qt's event loop carries the socket events
// and Qt widgets stand behind the dialogs.
#pragma once

int AfxQtWinMain(int argc, char** argv);
