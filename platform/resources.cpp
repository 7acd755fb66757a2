#include "platform/resources.h"

namespace {
const CResourceModule* g_pResources = nullptr;
}

void AfxSetResourceHandle(const CResourceModule* pModule)
{
    g_pResources = pModule;
}

const CDialogTemplate* AfxFindDialogTemplate(UINT nId)
{
    if (!g_pResources)
        return nullptr;
    for (const CDialogTemplate* pTemplate : g_pResources->dialogs) {
        if (pTemplate->nId == nId)
            return pTemplate;
    }
    return nullptr;
}

BOOL AfxLoadString(UINT nId, CString& rString)
{
    rString.Empty();
    if (!g_pResources)
        return FALSE;
    for (const CStringResource& entry : g_pResources->strings) {
        if (entry.nId == nId) {
            rString = entry.pszText;
            return TRUE;
        }
    }
    return FALSE;
}

HICON AfxLoadIcon(UINT nId)
{
    if (!g_pResources)
        return nullptr;
    for (const CIconResource& icon : g_pResources->icons) {
        if (icon.nId == nId)
            return &icon;
    }
    return nullptr;
}
