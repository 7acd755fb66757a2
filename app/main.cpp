// The velmora program: the application object runs on the Qt front end.
#include "platform/qt/qt_main.h"

int main(int argc, char** argv)
{
    return AfxQtWinMain(argc, argv);
}
