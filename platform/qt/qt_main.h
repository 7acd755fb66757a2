// Runs the application object on Qt: Qt's event loop carries the socket events
// and Qt widgets stand behind the dialogs.
#pragma once

// pszDesktopFileName: the desktop entry's name without ".desktop", so that docks
// and the Wayland compositor put the window under the application's launcher.
int AfxQtWinMain(int argc, char** argv, const char* pszDesktopFileName = nullptr);
