#include "platform/qt/qt_controls.h"

#include "platform/list_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
// What a Windows edit control takes when its limit is set to 0, within Qt's own bound.
constexpr int kMaxEditLength = 32767;
// A frame of a 60 Hz screen.
constexpr int kFrameMs = 16;

const char* TextArgument(LPARAM lParam)
{
    const char* psz = reinterpret_cast<const char*>(lParam);
    return psz ? psz : "";
}

// Without SS_NOPREFIX a static control takes "&" as a mnemonic mark and "&&" as an ampersand.
QString StaticText(const char* pszText, DWORD dwStyle)
{
    QString text = QString::fromLatin1(pszText);
    if (dwStyle & SS_NOPREFIX)
        return text;
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

class CQtLineEdit : public CQtControl {
public:
    explicit CQtLineEdit(QLineEdit* pEdit) : CQtControl(pEdit), m_pEdit(pEdit) {}

    CString GetText() const override { return m_pEdit ? FromQString(m_pEdit->text()) : CString(); }
    void SetText(const CString& text) override
    {
        if (m_pEdit)
            m_pEdit->setText(ToQString(text));
    }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM) override
    {
        if (!m_pEdit)
            return 0;
        switch (nMessage) {
        case WM_GETTEXTLENGTH:
            return GetText().GetLength();
        case EM_LIMITTEXT:
            m_pEdit->setMaxLength(wParam == 0 ? kMaxEditLength : static_cast<int>(std::min<WPARAM>(wParam, kMaxEditLength)));
            return TRUE;
        case EM_GETLIMITTEXT:
            return m_pEdit->maxLength();
        default:
            return 0;
        }
    }

private:
    QPointer<QLineEdit> m_pEdit;
};

// The log pane. A read-only pane keeps the exact bytes it was given, line ends
// included, since the widget stores its lines in its own form.
class CQtMultiLineEdit : public CQtControl {
public:
    explicit CQtMultiLineEdit(QPlainTextEdit* pEdit) : CQtControl(pEdit), m_pEdit(pEdit)
    {
        m_frameTimer.setSingleShot(true);
        m_frameTimer.setInterval(kFrameMs);
        QObject::connect(&m_frameTimer, &QTimer::timeout, &m_frameTimer, [this] {
            if (m_bPending && m_pEdit)
                Refresh();
        });
    }

    CString GetText() const override
    {
        if (!m_pEdit)
            return CString();
        if (m_pEdit->isReadOnly())
            return m_strText;
        return FromQString(m_pEdit->toPlainText().replace(u'\n', QStringLiteral("\r\n")));
    }
    void SetText(const CString& text) override
    {
        if (text.GetLength() >= m_strText.GetLength() &&
            std::memcmp(text.GetString(), m_strText.GetString(), static_cast<std::size_t>(m_strText.GetLength())) == 0) {
            m_strText += CString(text.GetString() + m_strText.GetLength(),
                                 static_cast<std::size_t>(text.GetLength() - m_strText.GetLength()));
        } else {
            m_strText = text;
            m_nShown = 0;
        }
        Show();
    }
    // Only a read-only pane: what the user typed would be lost from the text kept here.
    bool AppendText(const CString& tail) override
    {
        if (!m_pEdit || !m_pEdit->isReadOnly())
            return false;
        m_strText += tail;
        Show();
        return true;
    }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM) override
    {
        switch (nMessage) {
        case WM_GETTEXTLENGTH:
            return GetText().GetLength();
        case EM_LIMITTEXT:
            m_nLimit = static_cast<int>(wParam);
            return TRUE;
        case EM_GETLIMITTEXT:
            return m_nLimit;
        default:
            return 0;
        }
    }

private:
    void Show()
    {
        if (!m_pEdit)
            return;
        // A listing logs lines faster than a screen shows them, and drawing the pane for
        // each one cost more than all else the window does: the first change shows at
        // once, those that follow within a frame together at its end.
        if (m_pEdit->isReadOnly() && m_frameTimer.isActive()) {
            m_bPending = true;
            return;
        }
        Refresh();
    }

    // Brings the widget up to the text, following the newest line unless the user has
    // scrolled up to read.
    void Refresh()
    {
        m_bPending = false;
        QScrollBar* pScrollBar = m_pEdit->verticalScrollBar();
        const bool bFollow = pScrollBar->value() == pScrollBar->maximum();
        if (m_pEdit->isReadOnly() && ContinuesShownLines()) {
            // The log sets its whole text for every line; laying all of it out again each
            // time made a long listing quadratic.
            QTextCursor end(m_pEdit->document());
            end.movePosition(QTextCursor::End);
            end.insertText(ToQString(m_strText.Mid(m_nShown)));
        } else {
            m_pEdit->setPlainText(ToQString(m_strText));
        }
        m_nShown = m_strText.GetLength();
        if (bFollow)
            pScrollBar->setValue(pScrollBar->maximum());
        m_frameTimer.start();
    }

    // Whether the widget's lines can take the rest of the text as it is: "\r" then "\n"
    // would make two line breaks where "\r\n" makes one. An empty pane takes its text
    // whole, which leaves the caret at the start, where a whole text always leaves it.
    bool ContinuesShownLines() const
    {
        return m_nShown > 0 && (m_strText.GetString()[m_nShown - 1] != '\r' || m_strText.GetString()[m_nShown] != '\n');
    }

    QPointer<QPlainTextEdit> m_pEdit;
    CString m_strText;
    // How much of m_strText the widget shows; the rest waits for the end of the frame.
    int m_nShown = 0;
    bool m_bPending = false;
    QTimer m_frameTimer;
    int m_nLimit = 0;
};

class CQtComboBox : public CQtControl {
public:
    explicit CQtComboBox(QComboBox* pCombo) : CQtControl(pCombo), m_pCombo(pCombo) {}

    CString GetText() const override { return m_pCombo ? FromQString(m_pCombo->currentText()) : CString(); }
    void SetText(const CString& text) override
    {
        if (m_pCombo)
            m_pCombo->setEditText(ToQString(text));
    }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override
    {
        if (!m_pCombo)
            return CB_ERR;
        switch (nMessage) {
        case WM_GETTEXTLENGTH:
            return GetText().GetLength();
        case CB_LIMITTEXT:
            if (QLineEdit* pEdit = m_pCombo->lineEdit())
                pEdit->setMaxLength(wParam == 0 ? kMaxEditLength : static_cast<int>(std::min<WPARAM>(wParam, kMaxEditLength)));
            return TRUE;
        case CB_ADDSTRING:
            return Insert(m_pCombo->count(), TextArgument(lParam));
        case CB_INSERTSTRING: {
            const auto nIndex = static_cast<LRESULT>(wParam);
            return Insert(nIndex < 0 || nIndex > m_pCombo->count() ? m_pCombo->count() : static_cast<int>(nIndex),
                          TextArgument(lParam));
        }
        case CB_DELETESTRING:
            if (static_cast<LRESULT>(wParam) >= m_pCombo->count())
                return CB_ERR;
            m_pCombo->removeItem(static_cast<int>(wParam));
            return m_pCombo->count();
        case CB_RESETCONTENT:
            m_pCombo->clear();
            m_pCombo->setEditText(QString());
            return 0;
        case CB_GETCOUNT:
            return m_pCombo->count();
        case CB_GETCURSEL:
            return m_pCombo->currentIndex();
        case CB_GETLBTEXTLEN:
            return static_cast<LRESULT>(wParam) < m_pCombo->count()
                       ? FromQString(m_pCombo->itemText(static_cast<int>(wParam))).GetLength()
                       : CB_ERR;
        case CB_GETLBTEXT: {
            if (static_cast<LRESULT>(wParam) >= m_pCombo->count())
                return CB_ERR;
            const CString item = FromQString(m_pCombo->itemText(static_cast<int>(wParam)));
            std::memcpy(reinterpret_cast<char*>(lParam), item.GetString(), item.GetLength() + 1u);
            return item.GetLength();
        }
        case CB_SETCURSEL:
            if (static_cast<LRESULT>(wParam) >= m_pCombo->count()) {
                m_pCombo->setCurrentIndex(-1);
                return CB_ERR;
            }
            m_pCombo->setCurrentIndex(static_cast<int>(wParam));
            return m_pCombo->currentIndex();
        case CB_SELECTSTRING:
            return SelectString(static_cast<LRESULT>(wParam), TextArgument(lParam));
        default:
            return 0;
        }
    }

private:
    // Windows adds entries without choosing one; Qt would select the first entry added.
    LRESULT Insert(int nIndex, const char* pszText)
    {
        const int nSelection = m_pCombo->currentIndex();
        const QString editText = m_pCombo->currentText();
        m_pCombo->insertItem(nIndex, QString::fromLatin1(pszText));
        if (nSelection < 0) {
            m_pCombo->setCurrentIndex(-1);
            m_pCombo->setEditText(editText);
        }
        return nIndex;
    }

    // Searches from the entry after nAfter, wrapping round; -1 means from the top.
    LRESULT SelectString(LRESULT nAfter, const char* pszPrefix)
    {
        const int nCount = m_pCombo->count();
        const QString prefix = QString::fromLatin1(pszPrefix);
        const int nFirst = nAfter < 0 || nCount == 0 ? 0 : static_cast<int>((nAfter + 1) % nCount);
        for (int i = 0; i < nCount; ++i) {
            const int nIndex = (nFirst + i) % nCount;
            if (m_pCombo->itemText(nIndex).startsWith(prefix, Qt::CaseInsensitive)) {
                m_pCombo->setCurrentIndex(nIndex);
                return nIndex;
            }
        }
        return CB_ERR;
    }

    QPointer<QComboBox> m_pCombo;
};

class CQtButton : public CQtControl {
public:
    CQtButton(QAbstractButton* pButton, QButtonGroup* pGroup) : CQtControl(pButton), m_pButton(pButton), m_pGroup(pGroup) {}

    CString GetText() const override { return m_pButton ? FromQString(m_pButton->text()) : CString(); }
    void SetText(const CString& text) override
    {
        if (m_pButton)
            m_pButton->setText(ToQString(text));
    }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM) override
    {
        if (!m_pButton)
            return 0;
        switch (nMessage) {
        case WM_GETTEXTLENGTH:
            return GetText().GetLength();
        case BM_GETCHECK:
            return m_pButton->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            SetCheck(wParam == BST_CHECKED);
            return 0;
        default:
            return 0;
        }
    }

private:
    // An exclusive group refuses to clear its checked button; Windows clears it.
    void SetCheck(bool bChecked)
    {
        if (bChecked || !m_pGroup) {
            m_pButton->setChecked(bChecked);
            return;
        }
        const bool bExclusive = m_pGroup->exclusive();
        m_pGroup->setExclusive(false);
        m_pButton->setChecked(false);
        m_pGroup->setExclusive(bExclusive);
    }

    QPointer<QAbstractButton> m_pButton;
    QPointer<QButtonGroup> m_pGroup;
};

// Static text, icons and group boxes: text only.
class CQtStatic : public CQtControl {
public:
    CQtStatic(QWidget* pWidget, DWORD dwStyle) : CQtControl(pWidget), m_dwStyle(dwStyle) {}

    CString GetText() const override { return m_strText; }
    void SetText(const CString& text) override
    {
        m_strText = text;
        if (auto* pLabel = qobject_cast<QLabel*>(m_pWidget.data()))
            pLabel->setText(StaticText(text, m_dwStyle));
        else if (auto* pGroup = qobject_cast<QGroupBox*>(m_pWidget.data()))
            pGroup->setTitle(ToQString(text));
    }
    LRESULT OnMessage(UINT nMessage, WPARAM, LPARAM) override
    {
        return nMessage == WM_GETTEXTLENGTH ? m_strText.GetLength() : 0;
    }

private:
    DWORD m_dwStyle;
    CString m_strText;
};

// A cell of the list view; its row carries the row's cells and data, so that the rows
// come back as they were given, in the order shown.
class CQtListItem : public QTableWidgetItem {
public:
    CQtListItem(const CListRow& row, int nColumn)
        : QTableWidgetItem(ToQString(row.cells[static_cast<std::size_t>(nColumn)].strText)), m_row(row), m_nColumn(nColumn)
    {
    }

    const CListRow& Row() const { return m_row; }

    bool operator<(const QTableWidgetItem& other) const override
    {
        return ListRowBefore(m_row, static_cast<const CQtListItem&>(other).m_row, m_nColumn);
    }

private:
    CListRow m_row;
    int m_nColumn;
};

class CQtListView : public CQtControl, public CListViewControl {
public:
    explicit CQtListView(QTableWidget* pTable) : CQtControl(pTable), m_pTable(pTable) {}

    CString GetText() const override { return CString(); }
    void SetText(const CString&) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }

    void SetColumns(const std::vector<CListColumn>& columns) override
    {
        if (!m_pTable)
            return;
        m_pTable->setColumnCount(static_cast<int>(columns.size()));
        // Dialog units, as the template's: four to the font's average character width.
        const QFontMetrics metrics(m_pTable->font());
        const int nCharWidth =
            (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            m_pTable->setHorizontalHeaderItem(i, new QTableWidgetItem(ToQString(columns[static_cast<std::size_t>(i)].strTitle)));
            m_pTable->setColumnWidth(i, columns[static_cast<std::size_t>(i)].nWidth * nCharWidth / 4);
        }
    }
    void SetRows(const std::vector<CListRow>& rows) override
    {
        if (!m_pTable)
            return;
        // Sorting while filling would move rows under the loop's hands.
        m_pTable->setSortingEnabled(false);
        m_pTable->clearSelection();
        m_pTable->setRowCount(static_cast<int>(rows.size()));
        for (int nRow = 0; nRow < static_cast<int>(rows.size()); ++nRow) {
            const CListRow& row = rows[static_cast<std::size_t>(nRow)];
            for (int nColumn = 0; nColumn < m_pTable->columnCount() && nColumn < static_cast<int>(row.cells.size());
                 ++nColumn)
                m_pTable->setItem(nRow, nColumn, new CQtListItem(row, nColumn));
        }
        m_pTable->setSortingEnabled(true);
        m_pTable->setCurrentCell(-1, -1);
    }
    std::vector<CListRow> GetRows() const override
    {
        std::vector<CListRow> rows;
        for (int nRow = 0; m_pTable && nRow < m_pTable->rowCount(); ++nRow) {
            if (const auto* pItem = dynamic_cast<const CQtListItem*>(m_pTable->item(nRow, 0)))
                rows.push_back(pItem->Row());
        }
        return rows;
    }
    int GetSelectedRow() const override
    {
        if (!m_pTable)
            return -1;
        const QList<QTableWidgetItem*> selected = m_pTable->selectedItems();
        return selected.isEmpty() ? -1 : selected.front()->row();
    }
    void SelectRow(int nRow) override
    {
        if (!m_pTable)
            return;
        if (nRow < 0 || nRow >= m_pTable->rowCount())
            m_pTable->clearSelection();
        else
            m_pTable->selectRow(nRow);
    }
    void ClickColumn(int nColumn) override
    {
        // As the header's own click: ascending by a new column, the other way round by the same.
        if (!m_pTable)
            return;
        QHeaderView* pHeader = m_pTable->horizontalHeader();
        const bool bAscending = pHeader->sortIndicatorSection() != nColumn || pHeader->sortIndicatorOrder() == Qt::DescendingOrder;
        pHeader->setSortIndicator(nColumn, bAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }

private:
    QPointer<QTableWidget> m_pTable;
};

QTableWidget* CreateListView(QWidget* pParent, const CDialogItem& item)
{
    auto* pTable = new QTableWidget(pParent);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode((item.dwStyle & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                            : QAbstractItemView::ExtendedSelection);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->verticalHeader()->hide();
    // A line of text a row, as a list view's report rows.
    pTable->verticalHeader()->setDefaultSectionSize(pTable->fontMetrics().height() + 4);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->horizontalHeader()->setSortIndicatorShown(true);
    // Unsorted, in the order given, until a column's title is clicked.
    pTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    pTable->setWordWrap(false);
    pTable->setShowGrid(false);
    pTable->setTabKeyNavigation(false);
    if (!(item.dwStyle & WS_BORDER))
        pTable->setFrameShape(QFrame::NoFrame);
    return pTable;
}

QLineEdit* CreateLineEdit(QWidget* pParent, const CDialogItem& item)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setReadOnly((item.dwStyle & ES_READONLY) != 0);
    pEdit->setFrame((item.dwStyle & WS_BORDER) != 0);
    if (item.dwStyle & ES_NUMBER)
        pEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), pEdit));
    return pEdit;
}

QPlainTextEdit* CreateMultiLineEdit(QWidget* pParent, const CDialogItem& item)
{
    auto* pEdit = new QPlainTextEdit(pParent);
    pEdit->setReadOnly((item.dwStyle & ES_READONLY) != 0);
    if (pEdit->isReadOnly())
        pEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A multi-line edit wraps its lines unless it scrolls sideways.
    const bool bWrap = !(item.dwStyle & (ES_AUTOHSCROLL | WS_HSCROLL));
    pEdit->setLineWrapMode(bWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    pEdit->setVerticalScrollBarPolicy((item.dwStyle & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    pEdit->setHorizontalScrollBarPolicy((item.dwStyle & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    pEdit->setTabChangesFocus(true);
    if (!(item.dwStyle & WS_BORDER))
        pEdit->setFrameShape(QFrame::NoFrame);
    return pEdit;
}

QComboBox* CreateComboBox(QWidget* pParent)
{
    auto* pCombo = new QComboBox(pParent);
    pCombo->setEditable(true);
    pCombo->setInsertPolicy(QComboBox::NoInsert);
    pCombo->setCompleter(nullptr);
    return pCombo;
}

QLabel* CreateLabel(QWidget* pParent, const CDialogItem& item)
{
    auto* pLabel = new QLabel(pParent);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pLabel->setWordWrap((item.dwStyle & SS_TYPEMASK) == SS_LEFT);
    return pLabel;
}

bool TakesFocus(ControlKind kind)
{
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox || kind == ControlKind::Button ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox || kind == ControlKind::ListView;
}
} // namespace

// The engine's texts are UTF-8, as the SOAP documents it writes and reads declare.
QString ToQString(const CString& text)
{
    return QString::fromUtf8(text.GetString(), text.GetLength());
}

QIcon QtIconFromResource(HICON hIcon)
{
    QIcon icon;
    if (hIcon) {
        for (const char* pszImage : hIcon->images)
            icon.addFile(QString::fromLatin1(pszImage));
    }
    return icon;
}

CString FromQString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return CString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::unique_ptr<CQtControl> CreateQtControl(CDialog& dialog, QWidget* pParent, const CDialogItem& item,
                                            const CRect& rect, QButtonGroup* pRadioGroup)
{
    std::unique_ptr<CQtControl> pControl;
    QAbstractButton* pButton = nullptr;
    switch (item.kind) {
    case ControlKind::Edit:
        if (item.dwStyle & ES_MULTILINE)
            pControl = std::make_unique<CQtMultiLineEdit>(CreateMultiLineEdit(pParent, item));
        else
            pControl = std::make_unique<CQtLineEdit>(CreateLineEdit(pParent, item));
        break;
    case ControlKind::ComboBox:
        pControl = std::make_unique<CQtComboBox>(CreateComboBox(pParent));
        break;
    case ControlKind::Button: {
        auto* pPush = new QPushButton(pParent);
        // No button becomes the default merely by having the focus, as on Windows.
        pPush->setAutoDefault(false);
        pPush->setDefault((item.dwStyle & 0x0F) == BS_DEFPUSHBUTTON);
        pButton = pPush;
        pControl = std::make_unique<CQtButton>(pButton, nullptr);
        break;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        if (item.kind == ControlKind::RadioButton) {
            pButton = new QRadioButton(pParent);
            pButton->setAutoExclusive(false);
            if (pRadioGroup)
                pRadioGroup->addButton(pButton);
        } else {
            pButton = new QCheckBox(pParent);
        }
        pControl = std::make_unique<CQtButton>(pButton, item.kind == ControlKind::RadioButton ? pRadioGroup : nullptr);
        break;
    case ControlKind::GroupBox: {
        auto* pGroup = new QGroupBox(pParent);
        // Windows group boxes let clicks through to what they frame.
        pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
        pControl = std::make_unique<CQtStatic>(pGroup, item.dwStyle);
        break;
    }
    case ControlKind::Static:
    case ControlKind::Window:
        pControl = std::make_unique<CQtStatic>(CreateLabel(pParent, item), item.dwStyle);
        break;
    case ControlKind::ListView:
        pControl = std::make_unique<CQtListView>(CreateListView(pParent, item));
        break;
    }

    QWidget* pWidget = pControl->Widget();
    pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    if (item.kind == ControlKind::ComboBox) {
        // The template's height includes the dropped list; the closed box is as tall as its font needs.
        pWidget->resize(rect.Width(), std::min(rect.Height(), pWidget->sizeHint().height()));
    }
    if ((item.dwStyle & SS_TYPEMASK) == SS_ICON && item.kind == ControlKind::Static) {
        auto* pLabel = static_cast<QLabel*>(pWidget);
        const int nSide = std::min(rect.Width(), rect.Height());
        pLabel->setPixmap(QtIconFromResource(AfxLoadIcon(item.nIconId)).pixmap(nSide, nSide));
    } else {
        pControl->SetText(item.pszText ? item.pszText : "");
    }
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget); pLabel && pLabel->wordWrap() &&
                                                      rect.Height() < 2 * pLabel->fontMetrics().height()) {
        // A one-line label sized for the Windows dialog font may be too short for the
        // font standing in for it; it keeps its whole text rather than wrap it out of sight.
        pLabel->setWordWrap(false);
        pLabel->resize(std::max(rect.Width(), pLabel->sizeHint().width()), rect.Height());
    }
    if (TakesFocus(item.kind))
        pWidget->setFocusPolicy((item.dwStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    pWidget->setEnabled(!(item.dwStyle & WS_DISABLED));
    pWidget->setVisible((item.dwStyle & WS_VISIBLE) != 0);
    // Windows stacks the controls in template order, the first on top.
    pWidget->lower();

    if (pButton) {
        const int nId = item.nId;
        QObject::connect(pButton, &QAbstractButton::clicked, pWidget,
                         [&dialog, nId] { dialog.WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(nId), BN_CLICKED), 0); });
    }
    return pControl;
}
