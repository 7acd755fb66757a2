// Identifiers of the program's resources and of the main dialog's controls.
#pragma once

#include "platform/types.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDD_GATEWAY_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDM_ABOUTBOX = 0x0010;

constexpr int IDC_LOG = 1003;
constexpr int IDC_MAP_PORT = 1004;
constexpr int IDC_UNMAP_PORT = 1005;
constexpr int IDC_GET_ALL_MAPPINGS = 1006;
constexpr int IDC_ADDRESS = 1007;
constexpr int IDC_PORT = 1008;
constexpr int IDC_DESCRIPTION = 1009;
constexpr int IDC_TCP = 1010;
constexpr int IDC_UDP = 1011;
// The window's own, below the design's controls.
constexpr int IDC_MAPPINGS = 1012;
constexpr int IDC_REMOVE_SELECTED = 1013;
constexpr int IDC_STATUS = 1014;
