#include "platform/menu.h"

#include <algorithm>

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT nIdNewItem, const char* pszNewItem)
{
    const bool bSeparator = (nFlags & MF_SEPARATOR) != 0;
    CMenuItem item{bSeparator ? 0 : nIdNewItem, bSeparator ? CString() : CString(pszNewItem),
                   bSeparator, (nFlags & (MF_GRAYED | MF_DISABLED)) == 0};
    auto where = m_items.end();
    if (nFlags & MF_BYPOSITION) {
        if (nPosition < m_items.size())
            where = m_items.begin() + nPosition;
    } else {
        where = Find(nPosition, nFlags);
    }
    m_items.insert(where, std::move(item));
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIdNewItem, const char* pszNewItem)
{
    return InsertMenu(static_cast<UINT>(m_items.size()), nFlags | MF_BYPOSITION, nIdNewItem, pszNewItem);
}

BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags)
{
    auto it = Find(nPosition, nFlags);
    if (it == m_items.end())
        return FALSE;
    m_items.erase(it);
    return TRUE;
}

int CMenu::EnableMenuItem(UINT nIdOrPosition, UINT nEnable)
{
    auto it = Find(nIdOrPosition, nEnable);
    if (it == m_items.end())
        return -1;
    const int nPrevious = it->bEnabled ? static_cast<int>(MF_ENABLED) : static_cast<int>(MF_GRAYED);
    it->bEnabled = (nEnable & (MF_GRAYED | MF_DISABLED)) == 0;
    return nPrevious;
}

std::vector<CMenuItem>::iterator CMenu::Find(UINT nIdOrPosition, UINT nFlags)
{
    if (nFlags & MF_BYPOSITION)
        return nIdOrPosition < m_items.size() ? m_items.begin() + nIdOrPosition : m_items.end();
    return std::find_if(m_items.begin(), m_items.end(),
                        [nIdOrPosition](const CMenuItem& item) { return !item.bSeparator && item.nId == nIdOrPosition; });
}
