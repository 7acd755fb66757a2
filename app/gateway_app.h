// CGatewayApp: the application object; its start-up runs the main dialog, and the
// program ends when that dialog closes.
#pragma once

#include "platform/win_app.h"

class CGatewayApp : public CWinApp {
public:
    CGatewayApp();

    BOOL InitInstance() override;
};

extern CGatewayApp theApp;
