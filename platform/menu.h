// CMenu: a window menu as a list of entries that the dialog edits by position and
// the front end shows; standard entries carry the Windows system-command ids.
#pragma once

#include "platform/types.h"
#include "platform/string.h"

#include <vector>

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

struct CMenuItem {
    UINT nId;
    CString text;
    bool bSeparator;
    bool bEnabled;
};

class CMenu {
public:
    // By position, a position past the end appends; by command, the entry with that id.
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT nIdNewItem = 0, const char* pszNewItem = nullptr);
    BOOL AppendMenu(UINT nFlags, UINT nIdNewItem = 0, const char* pszNewItem = nullptr);
    BOOL RemoveMenu(UINT nPosition, UINT nFlags);
    // Returns the entry's previous state (MF_ENABLED or MF_GRAYED), or -1 when there is none.
    int EnableMenuItem(UINT nIdOrPosition, UINT nEnable);

    const std::vector<CMenuItem>& Items() const { return m_items; }

private:
    std::vector<CMenuItem>::iterator Find(UINT nIdOrPosition, UINT nFlags);

    std::vector<CMenuItem> m_items;
};
