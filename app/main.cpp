// The velmora program: the application object runs on the Qt front end.
#include "platform/qt/qt_main.h"

int main(int argc, char** argv)
{
    // The desktop entry app/org.example.Velmora.desktop; its StartupWMClass is the
    // executable's name, which Qt gives the window as its X11 class.
    return AfxQtWinMain(argc, argv, "org.example.Velmora");
}
