// The Qt widgets behind window handles: each control answers the window messages
// its Windows counterpart answers, and a button press reaches its dialog as
// WM_COMMAND with BN_CLICKED.
#pragma once

#include "platform/dialog.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>

class QButtonGroup;

// The widget belongs to the dialog's window; the control only names it.
class CQtControl : public CWindowControl {
public:
    explicit CQtControl(QWidget* pWidget) : m_pWidget(pWidget) {}

    QWidget* Widget() const { return m_pWidget; }

    CRect GetPlace() const override
    {
        if (!m_pWidget)
            return CRect{};
        const QRect geometry = m_pWidget->geometry();
        return CRect{geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height()};
    }
    void SetPlace(const CRect& place) override
    {
        if (m_pWidget)
            m_pWidget->setGeometry(place.left, place.top, place.Width(), place.Height());
    }

protected:
    QPointer<QWidget> m_pWidget;
};

// Bytes in the program's strings are Latin-1 on this platform, so every byte
// survives the trip through a widget unchanged.
QString ToQString(const CString& text);
CString FromQString(const QString& text);
QIcon QtIconFromResource(HICON hIcon);

// Builds the widget for one template item on pParent. pRadioGroup is the button
// group of the item's WS_GROUP group, which radio buttons join.
std::unique_ptr<CQtControl> CreateQtControl(CDialog& dialog, QWidget* pParent, const CDialogItem& item,
                                            const CRect& rect, QButtonGroup* pRadioGroup);
