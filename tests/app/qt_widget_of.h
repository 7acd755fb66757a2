// The Qt widget behind a window handle, for tests that click or read it directly.
#pragma once

#include "platform/qt/qt_controls.h"
#include "platform/window.h"

inline QWidget* WidgetOf(HWND hWnd)
{
    auto* pControl = dynamic_cast<CQtControl*>(AfxControlFromHandle(hWnd));
    return pControl ? pControl->Widget() : nullptr;
}
