#include "platform/qt/qt_window_factory.h"

#include "platform/qt/qt_controls.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QWindow>

#include <cstring>

class CQtDialogWidget : public QDialog {
public:
    CQtDialogWidget(CQtDialogFrame& frame, QWidget* pOwner, Qt::WindowFlags flags)
        : QDialog(pOwner, flags), m_frame(frame)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override
    {
        const bool bPlain = (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (bPlain && pEvent->key() == Qt::Key_Escape) {
            Command(IDCANCEL);
            return;
        }
        if (bPlain && (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)) {
            PressEnter();
            return;
        }
        QWidget::keyPressEvent(pEvent);
    }

    // Closing from the title bar or the window manager goes the way Close on the window menu goes.
    void closeEvent(QCloseEvent* pEvent) override
    {
        pEvent->ignore();
        m_frame.Dialog().WindowProc(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void contextMenuEvent(QContextMenuEvent* pEvent) override { m_frame.ShowWindowMenu(pEvent->globalPos()); }

    void resizeEvent(QResizeEvent* pEvent) override
    {
        QDialog::resizeEvent(pEvent);
        const QSize size = pEvent->size();
        m_frame.Dialog().WindowProc(WM_SIZE, 0,
                                    static_cast<LPARAM>((size.width() & 0xFFFF) | ((size.height() & 0xFFFF) << 16)));
    }

private:
    void Command(int nId) { m_frame.Dialog().WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(nId), BN_CLICKED), 0); }

    // Enter presses the push button that has the focus, else the default button,
    // else it is OK.
    void PressEnter()
    {
        if (auto* pFocused = qobject_cast<QPushButton*>(focusWidget())) {
            pFocused->click();
            return;
        }
        for (QPushButton* pButton : findChildren<QPushButton*>()) {
            if (pButton->isDefault() && pButton->isVisible() && pButton->isEnabled()) {
                pButton->click();
                return;
            }
        }
        Command(IDOK);
    }

    CQtDialogFrame& m_frame;
};

namespace {
Qt::WindowFlags FrameFlags(const CDialogTemplate& dialogTemplate)
{
    // A window with its own task-bar button is a main window to the window manager.
    Qt::WindowFlags flags = (dialogTemplate.dwExStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if ((dialogTemplate.dwStyle & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (dialogTemplate.dwStyle & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (dialogTemplate.dwStyle & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (dialogTemplate.dwStyle & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}
} // namespace

CQtDialogFrame::CQtDialogFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, CSize clientSize,
                               QWidget* pOwner, const QFont& font)
    : CDialogFrame(dialog),
      m_pWidget(std::make_unique<CQtDialogWidget>(*this, pOwner, FrameFlags(dialogTemplate)))
{
    m_pWidget->setFont(font);
    m_pWidget->setWindowTitle(QString::fromLatin1(dialogTemplate.pszCaption));
    // A sizing border lets the window grow from its template's size, never shrink below it.
    if (dialogTemplate.dwStyle & WS_THICKFRAME) {
        m_pWidget->setMinimumSize(clientSize.cx, clientSize.cy);
        m_pWidget->resize(clientSize.cx, clientSize.cy);
    } else {
        m_pWidget->setFixedSize(clientSize.cx, clientSize.cy);
    }
    if (dialogTemplate.dwStyle & WS_SYSMENU) {
        new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), m_pWidget.get(),
                      [this] { ShowWindowMenu(m_pWidget->mapToGlobal(QPoint(0, 0))); });
    }
}

CQtDialogFrame::~CQtDialogFrame() = default;

QDialog* CQtDialogFrame::Widget() const
{
    return m_pWidget.get();
}

CString CQtDialogFrame::GetText() const
{
    return FromQString(m_pWidget->windowTitle());
}

void CQtDialogFrame::SetText(const CString& text)
{
    m_pWidget->setWindowTitle(ToQString(text));
}

void CQtDialogFrame::Show()
{
    m_pWidget->show();
}

int CQtDialogFrame::RunModal()
{
    return m_pWidget->exec();
}

void CQtDialogFrame::EndModal(int nResult)
{
    m_pWidget->done(nResult);
}

void CQtDialogFrame::SetFocusTo(CWindowControl* pControl)
{
    if (auto* pQtControl = dynamic_cast<CQtControl*>(pControl); pQtControl && pQtControl->Widget())
        pQtControl->Widget()->setFocus(Qt::OtherFocusReason);
}

CWindowControl* CQtDialogFrame::FocusedControl() const
{
    // A combo box's focus sits in its line edit, a child of the control's widget.
    for (QWidget* pWidget = m_pWidget->focusWidget(); pWidget && pWidget != m_pWidget.get();
         pWidget = pWidget->parentWidget()) {
        for (const auto& [pControlWidget, pControl] : m_controls) {
            if (pControlWidget == pWidget)
                return pControl;
        }
    }
    return nullptr;
}

bool CQtDialogFrame::IsIconic() const
{
    return m_pWidget->isMinimized();
}

CSize CQtDialogFrame::GetClientSize() const
{
    return CSize{m_pWidget->width(), m_pWidget->height()};
}

void CQtDialogFrame::DoSysCommand(UINT nCommand)
{
    switch (nCommand) {
    case SC_MINIMIZE:
        m_pWidget->showMinimized();
        break;
    case SC_RESTORE:
        m_pWidget->showNormal();
        break;
    case SC_MOVE:
        if (QWindow* pWindow = m_pWidget->windowHandle())
            pWindow->startSystemMove();
        break;
    case SC_MAXIMIZE:
        m_pWidget->showMaximized();
        break;
    case SC_SIZE:
        if (QWindow* pWindow = m_pWidget->windowHandle())
            pWindow->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        break;
    default:
        break;
    }
}

QButtonGroup* CQtDialogFrame::RadioGroupFor(const CDialogItem& item)
{
    if (item.dwStyle & WS_GROUP)
        m_pRadioGroup = nullptr;
    if (item.kind != ControlKind::RadioButton)
        return nullptr;
    if (!m_pRadioGroup) {
        m_pRadioGroup = new QButtonGroup(m_pWidget.get());
        m_pRadioGroup->setExclusive(true);
    }
    return m_pRadioGroup;
}

void CQtDialogFrame::AddControl(CQtControl& control)
{
    QWidget* pWidget = control.Widget();
    m_controls.emplace_back(pWidget, &control);
    if (pWidget->focusPolicy() == Qt::NoFocus)
        return;
    if (m_pLastFocusable)
        QWidget::setTabOrder(m_pLastFocusable, pWidget);
    m_pLastFocusable = pWidget;
}

void CQtDialogFrame::ShowWindowMenu(const QPoint& globalPos)
{
    m_dialog.UpdateSystemMenu();
    const CMenu* pSysMenu = m_dialog.GetSystemMenu(FALSE);
    if (!pSysMenu)
        return;
    QMenu menu(m_pWidget.get());
    menu.setObjectName(QStringLiteral("windowMenu"));
    for (const CMenuItem& item : pSysMenu->Items()) {
        if (item.bSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction* pAction = menu.addAction(ToQString(item.text));
        pAction->setData(item.nId);
        pAction->setEnabled(item.bEnabled);
    }
    const QAction* pChosen = menu.exec(globalPos);
    if (pChosen)
        m_dialog.WindowProc(WM_SYSCOMMAND, pChosen->data().toUInt(), 0);
}

void CQtDialogFrame::OnIconChanged()
{
    m_pWidget->setWindowIcon(QtIconFromResource(GetIcon(true) ? GetIcon(true) : GetIcon(false)));
}

QFont CQtWindowFactory::DialogFont(const CDialogTemplate& dialogTemplate)
{
    // "MS Shell Dlg" names the system's dialog font: here, the desktop's own user
    // interface font at the size the user chose for it.
    if (!(dialogTemplate.dwStyle & DS_SETFONT) || std::strncmp(dialogTemplate.pszFontName, "MS Shell Dlg", 12) == 0)
        return QApplication::font();
    return QFont(QString::fromLatin1(dialogTemplate.pszFontName), dialogTemplate.nPointSize);
}

CBaseUnits CQtWindowFactory::BaseUnits(const CDialogTemplate& dialogTemplate)
{
    const QFontMetrics metrics(DialogFont(dialogTemplate));
    const int nWidth52 = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CBaseUnits{(nWidth52 / 26 + 1) / 2, metrics.height()};
}

std::unique_ptr<CDialogFrame> CQtWindowFactory::CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate,
                                                            CSize clientSize, HWND hOwner)
{
    auto* pOwnerFrame = dynamic_cast<CQtDialogFrame*>(AfxControlFromHandle(hOwner));
    return std::make_unique<CQtDialogFrame>(dialog, dialogTemplate, clientSize,
                                            pOwnerFrame ? pOwnerFrame->Widget() : nullptr, DialogFont(dialogTemplate));
}

bool CQtWindowFactory::AskYesNo(CDialogFrame& owner, const CString& question)
{
    const CString title = owner.GetText();
    return QMessageBox::question(static_cast<CQtDialogFrame&>(owner).Widget(),
                                 QString::fromUtf8(title.GetString(), title.GetLength()),
                                 QString::fromUtf8(question.GetString(), question.GetLength()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<CWindowControl> CQtWindowFactory::CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                                const CRect& rect)
{
    auto& qtFrame = static_cast<CQtDialogFrame&>(frame);
    auto pControl = CreateQtControl(qtFrame.Dialog(), qtFrame.Widget(), item, rect, qtFrame.RadioGroupFor(item));
    qtFrame.AddControl(*pControl);
    return pControl;
}
