// Window handles and the window calls the engine and the dialog make. A handle names
// a control that this layer owns; the in-memory controls here make the dialog and
// the log testable without a display, and a GUI front end registers its own.
#pragma once

#include "platform/types.h"
#include "platform/string.h"

#include <cstdint>
#include <memory>
#include <vector>

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct CSize {
    int cx;
    int cy;
};

struct CRect {
    int left, top, right, bottom;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const CRect&, const CRect&) = default;
};

// Messages, with the values Windows gives them.
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

// What stands behind one window handle.
class CWindowControl {
public:
    virtual ~CWindowControl() = default;
    virtual CString GetText() const = 0;
    virtual void SetText(const CString& text) = 0;
    // Adds to the end of the text, for a control that can do so without being given its
    // whole text again; false leaves the text as it was, for the caller to set whole.
    virtual bool AppendText(const CString&) { return false; }
    virtual LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) = 0;
    // Where the control stands in its dialog's client area, in pixels.
    virtual CRect GetPlace() const { return m_place; }
    virtual void SetPlace(const CRect& place) { m_place = place; }

private:
    CRect m_place{};
};

enum class ControlKind { Edit, ComboBox, Button, RadioButton, CheckBox, Static, GroupBox, Window, ListView };

// The state of a control with no display: text, list items, selection, check state
// and text limit, answering the messages Windows controls answer.
class CMemoryControl : public CWindowControl {
public:
    explicit CMemoryControl(bool bDigitsOnly = false) : m_bDigitsOnly(bDigitsOnly) {}

    CString GetText() const override { return m_strText; }
    void SetText(const CString& text) override { m_strText = text; }
    bool AppendText(const CString& tail) override
    {
        m_strText += tail;
        return true;
    }
    LRESULT OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override;

    // What typing does: the text limit and a digits-only field refuse what does not fit.
    void TypeText(const CString& text);

private:
    bool m_bDigitsOnly;
    CString m_strText;
    std::vector<CString> m_items;
    int m_nSelection = -1;
    int m_nLimit = 0;
    bool m_bChecked = false;
};

HWND AfxRegisterWindow(std::unique_ptr<CWindowControl> pControl);
// The control behind a handle, or null when the handle names no window.
CWindowControl* AfxControlFromHandle(HWND hWnd);

BOOL IsWindow(HWND hWnd);
BOOL DestroyWindow(HWND hWnd);
BOOL SetWindowText(HWND hWnd, const char* pszText);
// Not a Windows call: FALSE when the control cannot append, and its text is unchanged.
BOOL AppendWindowText(HWND hWnd, const CString& tail);
int GetWindowText(HWND hWnd, char* pszBuffer, int nMaxCount);
CString GetWindowText(HWND hWnd);
LRESULT SendMessage(HWND hWnd, UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0);
// A control's place in its dialog's client area, as Windows' MoveWindow takes it.
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
// Not a Windows call: the control's place in its dialog's client area.
CRect GetControlPlace(HWND hWnd);
