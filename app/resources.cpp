#include "app/resources.h"

#include "app/resource.h"
#include "platform/list_view.h"
#include "velmora_version.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kShellFont = DS_SETFONT | DS_FIXEDSYS;

const CDialogTemplate g_gatewayDialog{
    IDD_GATEWAY_DIALOG,
    "Velmora",
    // The design's 368 x 210 with the router's table below; the sizing border lets the log
    // and the table grow.
    0, 0, 368, 326,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | DS_MODALFRAME |
        kShellFont,
    WS_EX_APPWINDOW,
    8, "MS Shell Dlg",
    {
        // Wraps its lines: with no horizontal scroll bar, the end of a long reason would be hidden.
        {ControlKind::Edit, IDC_LOG, "", 7, 59, 354, 144,
         kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
        {ControlKind::Button, IDC_MAP_PORT, "Map My Port", 7, 7, 90, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {ControlKind::Button, IDC_UNMAP_PORT, "UnMap My Port", 7, 23, 90, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {ControlKind::Button, IDC_GET_ALL_MAPPINGS, "Get All Port Mappings", 7, 39, 90, 14,
         kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {ControlKind::ComboBox, IDC_ADDRESS, "", 224, 15, 77, 30, kChild | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
        {ControlKind::Edit, IDC_PORT, "", 322, 14, 33, 14, kChild | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {ControlKind::Edit, IDC_DESCRIPTION, "", 224, 29, 131, 14, kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {ControlKind::Static, IDC_STATIC, "IP:", 211, 17, 10, 8, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::Static, IDC_STATIC, "Port:", 304, 17, 17, 8, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::Static, IDC_STATIC, "Description:", 182, 31, 39, 8, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::RadioButton, IDC_TCP, "TCP", 225, 45, 29, 10, kChild | BS_AUTORADIOBUTTON},
        {ControlKind::RadioButton, IDC_UDP, "UDP", 257, 45, 29, 10, kChild | BS_AUTORADIOBUTTON},
        {ControlKind::GroupBox, IDC_STATIC, "Port Info to Map or UnMap From Router...", 176, 4, 185, 53,
         kChild | BS_GROUPBOX},
        {ControlKind::Static, IDC_STATIC, "When UnMapping a port the only required fields are Port and TCP/UDP", 105, 10,
         63, 41, kChild | SS_LEFT | WS_GROUP | WS_DISABLED},
        // The design's controls end here; the router's table and its button follow them in
        // the tab order.
        {ControlKind::ListView, IDC_MAPPINGS, "", 7, 224, 354, 86,
         kChild | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_GROUP},
        {ControlKind::Button, IDC_REMOVE_SELECTED, "Remove Selected", 7, 207, 90, 14,
         kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
        // What the router is and says, what the window keeps, and whether a command runs.
        {ControlKind::Static, IDC_STATUS, "", 7, 313, 354, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP},
    },
};

const CDialogTemplate g_aboutBox{
    IDD_ABOUTBOX,
    "About...",
    0, 0, 235, 89,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | kShellFont,
    0,
    8, "MS Shell Dlg",
    {
        {ControlKind::Static, IDC_STATIC, "", 11, 17, 20, 20, kChild | SS_ICON, IDR_MAINFRAME},
        {ControlKind::Static, IDC_STATIC, "Velmora " VELMORA_SHORT_VERSION, 41, 7, 119, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP},
        {ControlKind::Static, IDC_STATIC, "Copyright (C) 2025", 41, 15, 75, 8, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::Button, IDOK, "&OK", 178, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
        {ControlKind::Static, IDC_STATIC, "velmora.example.org", 41, 31, 80, 8, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::Static, IDC_STATIC,
         "Velmora complies with the UPnP protocol standards. Some routers do not comply with these "
         "standards and may not work with Velmora.",
         41, 48, 187, 34, kChild | SS_LEFT | WS_GROUP},
        {ControlKind::Static, IDC_STATIC, "By the Velmora team", 41, 23, 79, 8, kChild | SS_LEFT | WS_GROUP},
    },
};
} // namespace

const CResourceModule& AppResources()
{
    static const CResourceModule resources{
        {&g_gatewayDialog, &g_aboutBox},
        {{IDS_ABOUTBOX, "&About..."}},
        {{IDR_MAINFRAME,
          {":/velmora/velmora-16.png", ":/velmora/velmora-24.png", ":/velmora/velmora-32.png",
           ":/velmora/velmora-48.png"}}},
    };
    return resources;
}
