// The program's resources as data: dialog templates in dialog units, strings and
// icons, found by identifier the way the class library finds them in a module.
#pragma once

#include "platform/types.h"
#include "platform/string.h"
#include "platform/window.h"

#include <vector>

// Window and control styles, with the values Windows gives them. The minimize and
// maximize boxes share their bits with WS_GROUP and WS_TABSTOP, as on Windows,
// where the first meaning applies to top-level windows and the second to controls.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;

constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr DWORD CBS_DROPDOWN = 0x0002;

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;

constexpr int IDC_STATIC = -1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct CIconResource;
using HICON = const CIconResource*;

// One control of a template. Positions and sizes are in dialog units.
struct CDialogItem {
    ControlKind kind;
    int nId;
    const char* pszText;
    int x, y, cx, cy;
    DWORD dwStyle;
    UINT nIconId = 0; // the icon a static SS_ICON control shows
};

struct CDialogTemplate {
    UINT nId;
    const char* pszCaption;
    int x, y, cx, cy;
    DWORD dwStyle;
    DWORD dwExStyle;
    int nPointSize;
    const char* pszFontName;
    std::vector<CDialogItem> items;
};

// An icon in several sizes; each image is a location the front end can load
// (for Qt, a resource path such as ":/app/icon-16.png").
struct CIconResource {
    UINT nId;
    std::vector<const char*> images;
};

struct CStringResource {
    UINT nId;
    const char* pszText;
};

struct CResourceModule {
    std::vector<const CDialogTemplate*> dialogs;
    std::vector<CStringResource> strings;
    std::vector<CIconResource> icons;
};

void AfxSetResourceHandle(const CResourceModule* pModule);
const CDialogTemplate* AfxFindDialogTemplate(UINT nId);
// FALSE, with the string emptied, when the module has no such string.
BOOL AfxLoadString(UINT nId, CString& rString);
HICON AfxLoadIcon(UINT nId);
