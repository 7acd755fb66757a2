// The Qt front end of dialogs: a QDialog for each dialog frame, its controls from
// the template, its own window menu (Alt+Space or a right click on the background)
// and the Windows dialog keys.
#pragma once

#include "platform/dialog.h"

#include <QFont>
#include <QPoint>

#include <memory>
#include <utility>
#include <vector>

class QButtonGroup;
class QDialog;
class QWidget;
class CQtControl;
class CQtDialogWidget;

class CQtDialogFrame : public CDialogFrame {
public:
    CQtDialogFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, CSize clientSize, QWidget* pOwner,
                   const QFont& font);
    ~CQtDialogFrame() override;

    QDialog* Widget() const;
    CDialog& Dialog() const { return m_dialog; }

    CString GetText() const override;
    void SetText(const CString& text) override;

    void Show() override;
    int RunModal() override;
    void EndModal(int nResult) override;
    void SetFocusTo(CWindowControl* pControl) override;
    CWindowControl* FocusedControl() const override;
    bool IsIconic() const override;
    CSize GetClientSize() const override;
    void DoSysCommand(UINT nCommand) override;

    // The radio-button group the item belongs to, following WS_GROUP in template order.
    QButtonGroup* RadioGroupFor(const CDialogItem& item);
    void AddControl(CQtControl& control);
    void ShowWindowMenu(const QPoint& globalPos);

protected:
    void OnIconChanged() override;

private:
    std::unique_ptr<CQtDialogWidget> m_pWidget;
    std::vector<std::pair<QWidget*, CWindowControl*>> m_controls;
    QWidget* m_pLastFocusable = nullptr;
    QButtonGroup* m_pRadioGroup = nullptr;
};

class CQtWindowFactory : public CWindowFactory {
public:
    CBaseUnits BaseUnits(const CDialogTemplate& dialogTemplate) override;
    std::unique_ptr<CDialogFrame> CreateFrame(CDialog& dialog, const CDialogTemplate& dialogTemplate, CSize clientSize,
                                              HWND hOwner) override;
    std::unique_ptr<CWindowControl> CreateControl(CDialogFrame& frame, const CDialogItem& item,
                                                  const CRect& rect) override;
    bool AskYesNo(CDialogFrame& owner, const CString& question) override;

    static QFont DialogFont(const CDialogTemplate& dialogTemplate);
};
