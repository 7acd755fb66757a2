#include "platform/qt/qt_main.h"

#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_window_factory.h"
#include "platform/win_app.h"

#include <QApplication>

int RunOnQt(int& argc, char** argv, const std::function<int()>& body)
{
    QApplication application(argc, argv);
    CQtEventLoop eventLoop;
    CQtWindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    const int nResult = body();
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}

int AfxQtWinMain(int argc, char** argv, const char* pszDesktopFileName)
{
    return RunOnQt(argc, argv, [pszDesktopFileName] {
        if (pszDesktopFileName)
            QGuiApplication::setDesktopFileName(QString::fromUtf8(pszDesktopFileName));
        if (CWinApp* pApp = AfxGetApp()) {
            // Qt's own default name is the executable's, as the class library's is.
            if (pApp->m_strAppName.IsEmpty())
                pApp->m_strAppName = FromQString(QApplication::applicationName());
            else
                QApplication::setApplicationName(ToQString(pApp->m_strAppName));
        }
        return AfxWinMain();
    });
}
