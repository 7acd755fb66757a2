#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace {
std::map<HWND, std::unique_ptr<CWindowControl>>& Windows()
{
    static std::map<HWND, std::unique_ptr<CWindowControl>> windows;
    return windows;
}

std::uintptr_t g_nNextHandle = 0x100;

bool StartsWithNoCase(const CString& item, const char* pszPrefix)
{
    const std::size_t nPrefix = std::strlen(pszPrefix);
    if (static_cast<std::size_t>(item.GetLength()) < nPrefix)
        return false;
    for (std::size_t i = 0; i < nPrefix; ++i) {
        if (std::tolower(static_cast<unsigned char>(item[i])) != std::tolower(static_cast<unsigned char>(pszPrefix[i])))
            return false;
    }
    return true;
}

const char* TextArgument(LPARAM lParam)
{
    const char* psz = reinterpret_cast<const char*>(lParam);
    return psz ? psz : "";
}
} // namespace

LRESULT CMemoryControl::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_SETTEXT:
        m_strText = TextArgument(lParam);
        return TRUE;
    case WM_GETTEXTLENGTH:
        return m_strText.GetLength();
    case EM_LIMITTEXT:
    case CB_LIMITTEXT:
        m_nLimit = static_cast<int>(wParam);
        return TRUE;
    case EM_GETLIMITTEXT:
        return m_nLimit;
    case BM_GETCHECK:
        return m_bChecked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        m_bChecked = wParam == BST_CHECKED;
        return 0;
    case CB_ADDSTRING:
        m_items.emplace_back(TextArgument(lParam));
        return static_cast<LRESULT>(m_items.size()) - 1;
    case CB_INSERTSTRING: {
        const auto nIndex = static_cast<LRESULT>(wParam);
        if (nIndex == -1 || nIndex >= static_cast<LRESULT>(m_items.size())) {
            m_items.emplace_back(TextArgument(lParam));
            return static_cast<LRESULT>(m_items.size()) - 1;
        }
        m_items.insert(m_items.begin() + nIndex, CString(TextArgument(lParam)));
        if (m_nSelection >= nIndex)
            ++m_nSelection;
        return nIndex;
    }
    case CB_DELETESTRING: {
        const auto nIndex = static_cast<std::size_t>(wParam);
        if (nIndex >= m_items.size())
            return CB_ERR;
        m_items.erase(m_items.begin() + static_cast<long>(nIndex));
        if (m_nSelection == static_cast<int>(nIndex))
            m_nSelection = -1;
        return static_cast<LRESULT>(m_items.size());
    }
    case CB_RESETCONTENT:
        m_items.clear();
        m_nSelection = -1;
        m_strText.Empty();
        return 0;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(m_items.size());
    case CB_GETCURSEL:
        return m_nSelection;
    case CB_GETLBTEXTLEN:
        return wParam < m_items.size() ? m_items[wParam].GetLength() : CB_ERR;
    case CB_GETLBTEXT:
        if (wParam >= m_items.size())
            return CB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), m_items[wParam].GetString(), m_items[wParam].GetLength() + 1u);
        return m_items[wParam].GetLength();
    case CB_SETCURSEL:
        if (wParam >= m_items.size()) {
            m_nSelection = -1;
            return CB_ERR;
        }
        m_nSelection = static_cast<int>(wParam);
        m_strText = m_items[wParam];
        return m_nSelection;
    case CB_SELECTSTRING: {
        // Searches from the entry after wParam, wrapping round; -1 means from the top.
        const std::size_t nCount = m_items.size();
        const std::size_t nFirst = static_cast<LRESULT>(wParam) < 0 ? 0 : (wParam + 1) % std::max<std::size_t>(nCount, 1);
        for (std::size_t i = 0; i < nCount; ++i) {
            const std::size_t nIndex = (nFirst + i) % nCount;
            if (StartsWithNoCase(m_items[nIndex], TextArgument(lParam))) {
                m_nSelection = static_cast<int>(nIndex);
                m_strText = m_items[nIndex];
                return m_nSelection;
            }
        }
        return CB_ERR;
    }
    default:
        return 0;
    }
}

void CMemoryControl::TypeText(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char ch = text[i];
        if (m_bDigitsOnly && !std::isdigit(static_cast<unsigned char>(ch)))
            continue;
        if (m_nLimit > 0 && m_strText.GetLength() >= m_nLimit)
            return;
        m_strText += ch;
    }
}

HWND AfxRegisterWindow(std::unique_ptr<CWindowControl> pControl)
{
    HWND hWnd = reinterpret_cast<HWND>(g_nNextHandle);
    g_nNextHandle += 4;
    Windows()[hWnd] = std::move(pControl);
    return hWnd;
}

CWindowControl* AfxControlFromHandle(HWND hWnd)
{
    auto it = Windows().find(hWnd);
    return it == Windows().end() ? nullptr : it->second.get();
}

BOOL IsWindow(HWND hWnd)
{
    return AfxControlFromHandle(hWnd) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hWnd)
{
    return Windows().erase(hWnd) ? TRUE : FALSE;
}

BOOL SetWindowText(HWND hWnd, const char* pszText)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    if (!pControl)
        return FALSE;
    pControl->SetText(pszText ? pszText : "");
    return TRUE;
}

BOOL AppendWindowText(HWND hWnd, const CString& tail)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    return pControl && pControl->AppendText(tail) ? TRUE : FALSE;
}

CString GetWindowText(HWND hWnd)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    return pControl ? pControl->GetText() : CString();
}

int GetWindowText(HWND hWnd, char* pszBuffer, int nMaxCount)
{
    if (!pszBuffer || nMaxCount <= 0)
        return 0;
    const CString text = GetWindowText(hWnd);
    const int nCopied = std::min(text.GetLength(), nMaxCount - 1);
    std::memcpy(pszBuffer, text.GetString(), static_cast<std::size_t>(nCopied));
    pszBuffer[nCopied] = '\0';
    return nCopied;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    if (!pControl)
        return FALSE;
    pControl->SetPlace(CRect{x, y, x + nWidth, y + nHeight});
    return TRUE;
}

CRect GetControlPlace(HWND hWnd)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    return pControl ? pControl->GetPlace() : CRect{};
}

LRESULT SendMessage(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    CWindowControl* pControl = AfxControlFromHandle(hWnd);
    if (!pControl)
        return 0;
    if (nMessage == WM_SETTEXT) {
        pControl->SetText(TextArgument(lParam));
        return TRUE;
    }
    return pControl->OnMessage(nMessage, wParam, lParam);
}
