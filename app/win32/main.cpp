// The velmora program on Windows: the application object runs on the Win32 front end.
#include "platform/win32/win32_main.h"

int main()
{
    return AfxWin32WinMain();
}
