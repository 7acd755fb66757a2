// Runs the application object on Win32: the thread's message queue carries the
// socket events and the system's own dialogs stand behind ours.
#pragma once

int AfxWin32WinMain();
