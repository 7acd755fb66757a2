// CAboutDlg: the About box, opened from the main dialog's window menu.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
