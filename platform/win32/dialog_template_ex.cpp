#include "platform/win32/dialog_template_ex.h"

#include "platform/win32/utf16.h"

namespace {
// The predefined window classes' atoms, as a template names them.
constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kEditAtom = 0x0081;
constexpr std::uint16_t kStaticAtom = 0x0082;
constexpr std::uint16_t kComboBoxAtom = 0x0085;
constexpr std::uint16_t kOrdinalMark = 0xFFFF;

class CTemplateWriter {
public:
    void Word(std::uint16_t nValue)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(nValue & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    }
    void Dword(std::uint32_t nValue)
    {
        Word(static_cast<std::uint16_t>(nValue & 0xFFFF));
        Word(static_cast<std::uint16_t>(nValue >> 16));
    }
    void Short(int nValue) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(nValue))); }
    void Text(const char* pszText)
    {
        for (const wchar_t ch : WidenText(pszText ? pszText : ""))
            Word(static_cast<std::uint16_t>(ch));
        Word(0);
    }
    void Ordinal(std::uint16_t nValue)
    {
        Word(kOrdinalMark);
        Word(nValue);
    }
    // Every item starts on a DWORD boundary.
    void AlignToDword()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::uint16_t ClassAtom(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit:
        return kEditAtom;
    case ControlKind::ComboBox:
        return kComboBoxAtom;
    case ControlKind::Button:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox:
        return kButtonAtom;
    case ControlKind::Static:
    case ControlKind::Window:
    case ControlKind::ListView:
        break;
    }
    return kStaticAtom;
}

void WriteItem(CTemplateWriter& writer, const CDialogItem& item)
{
    writer.AlignToDword();
    writer.Dword(0); // help id
    writer.Dword(0); // extended style
    writer.Dword(item.dwStyle);
    writer.Short(item.x);
    writer.Short(item.y);
    writer.Short(item.cx);
    writer.Short(item.cy);
    writer.Dword(static_cast<std::uint32_t>(item.nId));
    // The common controls' classes have no atom: a template names them.
    if (item.kind == ControlKind::ListView)
        writer.Text("SysListView32");
    else
        writer.Ordinal(ClassAtom(item.kind));
    // An icon control names its icon resource by number; the system loads it from the program.
    if (item.kind == ControlKind::Static && (item.dwStyle & SS_TYPEMASK) == SS_ICON)
        writer.Ordinal(static_cast<std::uint16_t>(item.nIconId));
    else
        writer.Text(item.pszText);
    writer.Word(0); // no creation data
}
} // namespace

std::vector<std::uint8_t> BuildDialogTemplateEx(const CDialogTemplate& dialogTemplate, bool bWithItems)
{
    CTemplateWriter writer;
    writer.Word(1);      // version
    writer.Word(0xFFFF); // signature of the extended form
    writer.Dword(0);     // help id
    writer.Dword(dialogTemplate.dwExStyle);
    // The frame shows the window itself, once the dialog has set it up.
    writer.Dword(dialogTemplate.dwStyle & ~WS_VISIBLE);
    writer.Word(static_cast<std::uint16_t>(bWithItems ? dialogTemplate.items.size() : 0));
    writer.Short(dialogTemplate.x);
    writer.Short(dialogTemplate.y);
    writer.Short(dialogTemplate.cx);
    writer.Short(dialogTemplate.cy);
    writer.Word(0); // no menu
    writer.Word(0); // the dialog class
    writer.Text(dialogTemplate.pszCaption);
    if (dialogTemplate.dwStyle & DS_SETFONT) {
        writer.Word(static_cast<std::uint16_t>(dialogTemplate.nPointSize));
        writer.Word(400); // normal weight
        writer.Word(0x0100); // not italic; character set 1, the default
        writer.Text(dialogTemplate.pszFontName);
    }
    if (bWithItems) {
        for (const CDialogItem& item : dialogTemplate.items)
            WriteItem(writer, item);
    }
    return writer.Take();
}
