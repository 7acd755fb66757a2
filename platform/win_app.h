// CWinApp: the application object, started once by AfxWinMain, with the main
// window that other dialogs are shown over.
#pragma once

#include "platform/dialog.h"

class CWinApp {
public:
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE ends the program without an application message loop of its own.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    // Cleared when the main window is destroyed.
    CWnd* m_pMainWnd = nullptr;
    // Left empty, the front end fills in the executable's name.
    CString m_strAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The start-up routine: runs InitInstance of the one application object. Every
// window here is a modal dialog, so there is no message loop beyond theirs.
int AfxWinMain();
