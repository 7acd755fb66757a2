// Starting on Qt: one QApplication, Qt's event loop carrying the socket events and
// Qt widgets standing behind the dialogs.
#pragma once

#include <functional>

// Runs body with Qt set up as the platform and returns what body returns; afterwards
// nothing of Qt stays installed. argc must outlive the call, as QApplication keeps it.
int RunOnQt(int& argc, char** argv, const std::function<int()>& body);

// Runs the application object on Qt. pszDesktopFileName: the desktop entry's name
// without ".desktop", so that docks and the Wayland compositor put the window under
// the application's launcher.
int AfxQtWinMain(int argc, char** argv, const char* pszDesktopFileName = nullptr);
